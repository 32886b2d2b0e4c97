#pragma once

// The HTTP client of registry look-ups (token service and manifest probes):
// one blocking transfer per request, run off the caller's executor, bounded
// by a whole-request time-out.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"

namespace tidewharf::core::registry_http {

struct RegistryHttpOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // A PEM bundle trusted instead of the system's; empty: the system's.
  std::string ca_file;
};

struct RegistryHttpRequest {
  std::string method = "GET";  // "GET" or "HEAD"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // HTTP Basic authentication: user and password.
  std::optional<std::pair<std::string, std::string>> basic;
};

struct RegistryHttpResponse {
  unsigned status = 0;
  // Names as sent; values without the surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// The request could not be sent or no response arrived (the time-out too).
class RegistryHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegistryHttpClient {
 public:
  explicit RegistryHttpClient(RegistryHttpOptions options = {});
  // Throws RegistryHttpError.
  boost::asio::awaitable<RegistryHttpResponse> send(RegistryHttpRequest request) const;

 private:
  RegistryHttpOptions options_;
};

RegistryHttpClient registry_http_client(RegistryHttpOptions options = {});

// "404 Not Found"; "<unknown status code>" in place of a reason phrase the
// status has not.
std::string status_text(unsigned status);

// The error of a non-success answer: RegistryError "rate limited" for 429
// and 503, else "<label> returned <status>: <body>".
error::CommandError registry_error_from_response(std::string_view label, const RegistryHttpResponse& response);

}  // namespace tidewharf::core::registry_http
