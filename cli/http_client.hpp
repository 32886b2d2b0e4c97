#pragma once

// One HTTP/1.1 exchange with the daemon on 127.0.0.1, on a fresh connection.
// Transport failures, time-outs and unreadable answers are http_error.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::cli {

struct HttpRequest {
  std::string method = "GET";
  std::uint16_t port = 0;
  std::string target;  // path and query, already encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> json_body;  // sent with "application/json"
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;
};

// The URL of a request, for messages.
std::string request_url(const HttpRequest& request);

// Runs on the caller's executor, without a time limit of its own.
boost::asio::awaitable<HttpResponse> http_exchange(HttpRequest request);

// Blocks the calling thread; the whole exchange (connection, request and
// body) must end within `limit`.
HttpResponse http_exchange_blocking(const HttpRequest& request, std::chrono::milliseconds limit);

}  // namespace tidewharf::cli
