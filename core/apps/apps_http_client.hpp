#pragma once

// The one HTTP client of every catalogue download in the process: GETs
// whose bodies are read chunk by chunk within a byte limit, over http and
// https only, without a proxy from the environment, and never on a
// connection whose peer the fetch policy refuses (the first request's and
// every redirect's), so a name that resolves differently the second time, or
// an address the policy and the client read differently, reaches no private
// host.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/apps/fetch.hpp"
#include "core/registry_http/streaming_get.hpp"

namespace tidewharf::core::apps {

inline constexpr std::string_view kCatalogUserAgent = "tidewharf/0.1.0";

struct CatalogGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The most body bytes taken from a 2xx answer.
  std::uint64_t limit = 0;
  // An announced length above the limit is "archive too large" rather than
  // "response too large".
  bool archive = false;
  // Zero: only the connect and stall limits apply.
  std::chrono::milliseconds whole_request{0};
  // After every received piece of a 2xx body: bytes so far and the
  // announced length. On the transfer's thread.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct CatalogResponse {
  unsigned status = 0;
  std::optional<std::uint64_t> length;
  std::vector<std::pair<std::string, std::string>> headers;
  // A 2xx answer's body, whole.
  std::string body;
  // The first header of that name whose value is only tabs and visible
  // ASCII; none otherwise.
  std::optional<std::string> validator(std::string_view name) const;
};

// No answer arrived: connection, TLS, time-out, a refused redirect or peer.
class CatalogRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answer's body broke a limit or could not be received whole.
class CatalogBodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppsHttpClient {
 public:
  explicit AppsHttpClient(registry_http::StreamingGetOptions options,
                          const HostResolver& resolver = system_resolver());
  // Throws CatalogRequestError, CatalogBodyError or
  // registry_http::TransferCancelled (the awaiting operation was cancelled).
  boost::asio::awaitable<CatalogResponse> get(CatalogGet request) const;

 private:
  registry_http::StreamingGetOptions options_;
  const HostResolver* resolver_;
};

// Built on the first call, from the fixed settings; SSL_CERT_FILE, when set,
// names the trusted authorities instead of the system's store.
const AppsHttpClient& apps_http_client();

}  // namespace tidewharf::core::apps
