#pragma once

// The daemon client's transport: loopback connections, each kept for the
// next request once an answer has been read to its end. Internal to the
// client and the frame stream.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/rpc/daemon_client.hpp"

namespace tidewharf::core::rpc {

// An answer whose headers have arrived; its body is read on demand.
class DaemonAnswer {
 public:
  struct Impl;
  explicit DaemonAnswer(std::unique_ptr<Impl> impl);
  ~DaemonAnswer();
  DaemonAnswer(DaemonAnswer&&) noexcept;
  DaemonAnswer& operator=(DaemonAnswer&&) noexcept;

  std::uint16_t status() const;
  std::string content_type() const;
  // The next piece of the body; none at its end. Throws the transport's
  // error_code as boost::system::system_error.
  boost::asio::awaitable<std::optional<std::string>> next_chunk();
  // The rest of the body.
  boost::asio::awaitable<std::string> read_all();

 private:
  std::unique_ptr<Impl> impl_;
};

struct DaemonRequest {
  std::string_view method;  // "GET" or "POST"
  std::string path;         // starting with "/"
  std::optional<std::string> json_body;
  // Sent as "X-Tidewharf-Host" when set.
  std::optional<std::string> host;
  // Bounds the whole exchange, body included; none for streams.
  std::optional<std::chrono::milliseconds> total_timeout;
};

// Takes an idle connection the daemon has kept open, or else checks that
// the daemon named by the endpoint owns the listener and connects
// (within the connect time-out); sends the request with the bearer token
// and reads the answer's headers. A kept connection the daemon closed
// before answering is dropped and the request sent on a new one. Throws
// DaemonClientError::transport.
boost::asio::awaitable<DaemonAnswer> send_daemon_request(const DaemonClient& client, DaemonRequest request);

}  // namespace tidewharf::core::rpc
