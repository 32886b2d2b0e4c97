/*
 * Runs the Docker Hub lookups: each builds a path and query pairs, awaits hub_get_json and reads
 * the body into its record. Namespace and name enter the path unescaped, so they are validated
 * first, while query values are left for hub_get_json to encode.
 */
#include "core/hub/api.hpp"

#include "json/error.hpp"
#include "json/record.hpp"

namespace tidewharf::core::hub {
namespace {

namespace asio = boost::asio;

// Explicit ranges keep the locale out of it, and the bytes of non-ASCII characters fail.
bool segment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Translates the JSON reader's errors, so a malformed body reaches callers as a HubError too.
template <class T>
T map_hub_answer(std::string_view body) {
  try {
    return json::read_text<T>(body);
  } catch (const json::Error& e) {
    throw HubError::response_invalid(e.what());
  }
}

// The namespace is checked first, so it is the one reported when both are bad. Without the check,
// the name "nginx/latest" would address a different path.
std::string repository_path(const std::string& ns, const std::string& name) {
  validate_hub_path_segment(ns);
  validate_hub_path_segment(name);
  return "/repositories/" + ns + "/" + name + "/";
}

// Defaults apply only to absent values; a given 0 is sent as it is.
QueryPairs page_pairs(const std::optional<std::uint32_t>& page, const std::optional<std::uint32_t>& page_size) {
  return {{"page", std::to_string(page.value_or(1))}, {"page_size", std::to_string(page_size.value_or(25))}};
}

}  // namespace

void validate_hub_path_segment(std::string_view segment) {
  // A single dot passes, as in "my.repo_1", but ".." is refused anywhere, since it could climb out
  // of the path.
  bool ok = !segment.empty() && segment.find("..") == std::string_view::npos;
  for (const char c : segment) ok = ok && segment_char(c);
  if (!ok) throw HubError::invalid_input("invalid segment: " + std::string(segment));
}

ipc::HubSearchResponse map_hub_search_response(std::string_view body) {
  return map_hub_answer<ipc::HubSearchResponse>(body);
}
ipc::HubImageDetail map_hub_image_detail(std::string_view body) { return map_hub_answer<ipc::HubImageDetail>(body); }
ipc::HubTagsResponse map_hub_tags_response(std::string_view body) {
  return map_hub_answer<ipc::HubTagsResponse>(body);
}

// The client is held by reference across the co_await and must outlive the call, while params are
// copied into the coroutine.
asio::awaitable<ipc::HubSearchResponse> search_hub_repositories(const HubClient& client, ipc::HubSearchParams params) {
  QueryPairs query = {{"query", params.query}};
  for (auto& pair : page_pairs(params.page, params.page_size)) query.push_back(std::move(pair));
  const std::string body = co_await hub_get_json(client, "/search/repositories/", query);
  co_return map_hub_search_response(body);
}

asio::awaitable<ipc::HubImageDetail> get_hub_repository(const HubClient& client, ipc::HubImageDetailParams params) {
  // An awaitable starts only when awaited, so a bad segment throws then, not when the function is
  // called, but still before any request.
  const std::string path = repository_path(params.ns, params.name);
  const QueryPairs none;
  const std::string body = co_await hub_get_json(client, path, none);
  co_return map_hub_image_detail(body);
}

asio::awaitable<ipc::HubTagsResponse> list_hub_tags(const HubClient& client, ipc::HubTagsParams params) {
  // The repository path already ends in "/", giving "/repositories/library/nginx/tags/".
  const std::string path = repository_path(params.ns, params.name) + "tags/";
  QueryPairs query = page_pairs(params.page, params.page_size);
  query.emplace_back("ordering", "last_updated");
  const std::string body = co_await hub_get_json(client, path, query);
  co_return map_hub_tags_response(body);
}

}  // namespace tidewharf::core::hub
