#include "core/rpc/request_body.hpp"

#include <algorithm>
#include <strings.h>

#include "core/rpc/router.hpp"
#include "json/document_check.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::rpc {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equals_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

HttpResponse RequestRejection::response() const {
  HttpResponse response{.status = status_, .body = text_};
  response.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  return response;
}

bool declares_json(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  const bool visible = std::all_of(content_type->begin(), content_type->end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
  if (!visible) return false;
  const std::string_view media = trim(content_type->substr(0, content_type->find(';')));
  const auto slash = media.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = media.substr(0, slash);
  const std::string_view subtype = media.substr(slash + 1);
  if (!equals_folded(type, "application")) return false;
  if (equals_folded(subtype, "json")) return true;
  constexpr std::string_view suffix = "+json";
  return subtype.size() > suffix.size() && equals_folded(subtype.substr(subtype.size() - suffix.size()), suffix);
}

RequestRejection body_shape_failure(const json::ReadError& failure) {
  const std::string path = failure.path_text();
  return RequestRejection(422, "Failed to deserialize the JSON body into the target type: " +
                                   (path.empty() ? std::string(failure.what()) : path + ": " + failure.what()));
}

RequestRejection body_buffer_failure(std::uint16_t status, std::string_view reason) {
  return RequestRejection(status, "Failed to buffer the request body: " + std::string(reason));
}

namespace {

RequestRejection undeclared_json_rejection() {
  return RequestRejection(415, "Expected request with `Content-Type: application/json`");
}

RequestRejection unparsed_json_rejection(const json::Error& e) {
  return RequestRejection(400, std::string("Failed to parse the request body as JSON: ") + e.what());
}

}  // namespace

nlohmann::json extract_json_body(std::optional<std::string_view> content_type, std::string_view body) {
  if (!declares_json(content_type)) throw undeclared_json_rejection();
  try {
    return json::parse(body);
  } catch (const json::Error& e) {
    throw unparsed_json_rejection(e);
  }
}

void check_json_body(std::optional<std::string_view> content_type, std::string_view body) {
  if (!declares_json(content_type)) throw undeclared_json_rejection();
  try {
    json::check_document(body);
  } catch (const json::Error& e) {
    throw unparsed_json_rejection(e);
  }
}

}  // namespace tidewharf::core::rpc
