/*
 * Sends one GET to the Docker Hub API and turns the outcome into body text or a HubError.
 * hub_get_json builds the URL, sends it through the shared HTTP client, and sorts the answer by
 * status. A HubError composes its message while being built, because what() is noexcept and
 * returns a pointer into the stored string.
 */
#include "core/hub/client.hpp"

#include "core/rpc/daemon_client.hpp"
#include "platform/decimal_text.hpp"
#include "platform/form_encoding.hpp"
#include "platform/header_text.hpp"

namespace tidewharf::core::hub {
namespace {

namespace asio = boost::asio;

// Composes the message for what(). Only UnexpectedStatus uses the status, and only three kinds use
// the text.
std::string display_text(HubError::Kind kind, const std::string& text, std::uint16_t status) {
  using K = HubError::Kind;
  switch (kind) {
    case K::NotFound: return "docker hub returned 404";
    case K::RateLimited: return "docker hub rate limited";
    case K::Unreachable: return "docker hub unreachable: " + text;
    case K::ResponseInvalid: return "docker hub returned an unexpected response shape: " + text;
    case K::InvalidInput: return "invalid input: " + text;
    case K::UnexpectedStatus: return "docker hub returned status " + std::to_string(status);
  }
  return text;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Composes the message with status_ still 0, which suits every kind but UnexpectedStatus.
HubError::HubError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
  display_ = display_text(kind_, text_, status_);
}

HubError HubError::rate_limited(std::optional<std::uint64_t> retry_after_secs) {
  HubError e(Kind::RateLimited, {});
  e.retry_after_ = retry_after_secs;
  return e;
}

HubError HubError::unexpected_status(std::uint16_t status) {
  HubError e(Kind::UnexpectedStatus, {});
  e.status_ = status;
  // Composed again now that the status is known; without this the message would read "docker hub
  // returned status 0".
  e.display_ = display_text(e.kind_, e.text_, status);
  return e;
}

HubClient new_hub_client(std::string base_url) {
  return {std::move(base_url), std::make_shared<const registry_http::RegistryHttpClient>()};
}

std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> value) {
  // The raw value is checked before trimming, and only spaces and tabs are trimmed: "  30 " gives
  // 30, while an HTTP date gives nothing.
  if (!value || !platform::is_header_text(*value)) return std::nullopt;
  return platform::parse_plus_decimal_u64(trim_blanks(*value));
}

// The arguments are references and a view, and the coroutine starts only when awaited, so callers
// must keep them alive until it finishes.
asio::awaitable<std::string> hub_get_json(const HubClient& client, std::string_view path, const QueryPairs& query) {
  std::string url = client.base_url + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i) {
    // The pairs query="a b" and page="1" give "?query=a+b&page=1"; an empty list adds no "?" at
    // all.
    url += i == 0 ? '?' : '&';
    url += platform::form_urlencode(query[i].first) + "=" + platform::form_urlencode(query[i].second);
  }
  registry_http::RegistryHttpRequest request{.method = "GET", .url = std::move(url), .headers = {{"User-Agent", "Tidewharf"}}};
  registry_http::RegistryHttpResponse response;
  try {
    response = co_await client.http->send(std::move(request));
  } catch (const registry_http::RegistryHttpError& e) {
    throw HubError::unreachable(e.what());
  }
  switch (response.status) {
    // Leaves the switch for the decoding below. Other success statuses such as 204 fall to the
    // default and throw.
    case 200: break;
    case 404: throw HubError::not_found();
    case 429: {
      const auto header = response.header("Retry-After");
      // A missing or unreadable header still gives RateLimited, just without a wait.
      throw HubError::rate_limited(retry_after_seconds(header ? std::optional<std::string_view>(*header) : std::nullopt));
    }
    default: throw HubError::unexpected_status(static_cast<std::uint16_t>(response.status));
  }
  // An answer without a Content-Type is decoded as if the header were empty.
  co_return rpc::decode_answer_text(response.body, response.header("Content-Type").value_or(""));
}

}  // namespace tidewharf::core::hub
