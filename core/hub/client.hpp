#pragma once

// The one HTTP primitive beneath every Docker Hub lookup: a GET of one API
// path with query pairs, answered by the body text of a 200, or a HubError
// saying why there is none. Stateless: no retries, no caching.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/registry_http/registry_http.hpp"

namespace tidewharf::core::hub {

// The public Docker Hub API, version 2, without a trailing "/".
inline constexpr std::string_view kDockerHubApiBase = "https://hub.docker.com/v2";

// The failure of every Docker Hub operation.
class HubError : public std::exception {
 public:
  enum class Kind { NotFound, RateLimited, Unreachable, ResponseInvalid, InvalidInput, UnexpectedStatus };

  static HubError not_found() { return HubError(Kind::NotFound, {}); }
  static HubError rate_limited(std::optional<std::uint64_t> retry_after_secs);
  static HubError unreachable(std::string text) { return HubError(Kind::Unreachable, std::move(text)); }
  static HubError response_invalid(std::string text) { return HubError(Kind::ResponseInvalid, std::move(text)); }
  static HubError invalid_input(std::string text) { return HubError(Kind::InvalidInput, std::move(text)); }
  static HubError unexpected_status(std::uint16_t status);

  Kind kind() const { return kind_; }
  // Unreachable, ResponseInvalid, InvalidInput: what the variant carries.
  const std::string& text() const { return text_; }
  // RateLimited: the wait the hub asked for, when it gave a plain number.
  std::optional<std::uint64_t> retry_after_secs() const { return retry_after_; }
  // UnexpectedStatus: the hub's status.
  std::uint16_t status() const { return status_; }
  // "docker hub returned 404", "docker hub rate limited", "docker hub
  // unreachable: …", "docker hub returned an unexpected response shape: …",
  // "invalid input: …", "docker hub returned status N".
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  HubError(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
  std::optional<std::uint64_t> retry_after_;
  std::uint16_t status_ = 0;
  std::string display_;
};

// What every call receives: the API root (no trailing "/") and the HTTP
// client it is asked through. Copies share the client.
struct HubClient {
  std::string base_url;
  std::shared_ptr<const registry_http::RegistryHttpClient> http;
};

// A client over a new HTTP client with its default settings.
HubClient new_hub_client(std::string base_url = std::string(kDockerHubApiBase));

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// GET of the base followed by `path` (plain concatenation) and the query
// pairs form-encoded in their order, with User-Agent "Tidewharf" and no
// other header of ours. The body of a 200 as text (by its charset, a
// byte-order mark winning; ill-formed bytes replaced); 404 NotFound, 429
// RateLimited, any other status UnexpectedStatus, a failed send
// Unreachable. Throws HubError.
boost::asio::awaitable<std::string> hub_get_json(const HubClient& client, std::string_view path,
                                                 const QueryPairs& query);

// A Retry-After value as seconds: visible ASCII (tab too), trimmed, then a
// plain decimal number with an optional "+"; none otherwise.
std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> value);

}  // namespace tidewharf::core::hub
