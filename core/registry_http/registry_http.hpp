#pragma once

// The HTTP client of registry look-ups (token service and manifest probes)
// and of notification deliveries: one blocking transfer per request, run off
// the caller's executor, bounded by a whole-request time-out. A client made
// with idle connections keeps them open between its requests.

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>


namespace tidewharf::core::registry_http {

struct RegistryHttpOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // Zero: libcurl's own connect time-out.
  std::chrono::milliseconds connect_timeout{0};
  // A PEM bundle trusted instead of the system's; empty: the system's.
  std::string ca_file;
  // The schemes a redirect may lead to.
  std::string redirect_protocols = "http,https";
  // Finished transfers kept, with their open connections, for the later
  // requests of the client and its copies: a request to a server asked
  // before skips the connect and the TLS handshake. 0: every request
  // connects afresh and closes when it is done.
  std::size_t idle_connections = 0;
};

namespace detail {
class IdleTransfers;
}  // namespace detail

// The two ends of an established connection, as numeric addresses.
struct ConnectionEnds {
  std::string remote_ip;
  std::uint16_t remote_port = 0;
  std::string local_ip;
  std::uint16_t local_port = 0;
};

struct RegistryHttpRequest {
  // "GET", "HEAD", "POST", or another method, sent as it stands (the caller
  // checks that it is a method name).
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // HTTP Basic authentication: user and password.
  std::optional<std::pair<std::string, std::string>> basic;
  // Sent as it is; its type goes in the headers.
  std::optional<std::string> body;
  // Asked once the connection stands and before anything is sent; false
  // abandons the request (RegistryHttpError kPeerRefused).
  std::function<bool(const ConnectionEnds&)> accept_peer;
};

inline constexpr const char* kPeerRefused = "the peer was refused before the request was sent";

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
  // Throws RegistryHttpError. Requests may run at once; each has a
  // transfer of its own.
  boost::asio::awaitable<RegistryHttpResponse> send(RegistryHttpRequest request) const;

 private:
  RegistryHttpOptions options_;
  // Shared by the copies; none without idle connections.
  std::shared_ptr<detail::IdleTransfers> idle_;
};

RegistryHttpClient registry_http_client(RegistryHttpOptions options = {});

// "404 Not Found"; "<unknown status code>" in place of a reason phrase the
// status has not.
std::string status_text(unsigned status);

}  // namespace tidewharf::core::registry_http
