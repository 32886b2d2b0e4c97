#pragma once

// A plain TCP connection to a local server whose every wait is bounded, for
// the tests that send a request byte by byte as they like (half a head, a
// head without its body) and watch what the server does and when: a server
// that never answers fails the test instead of hanging it.

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::testing {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, std::string_view address = "127.0.0.1") : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address(address), port});
  }

  void send(std::string_view text) { boost::asio::write(socket_, boost::asio::buffer(text)); }

  // Sends `byte` over and over for as long as the way to the server takes
  // more (its reader stopped, everything in between full), until nothing
  // has gone for `quiet`; how many it sent.
  std::size_t fill(char byte, std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    const std::string chunk(64 * 1024, byte);
    std::size_t sent = 0;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last < quiet) {
      const ssize_t n = ::send(socket_.native_handle(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        last = std::chrono::steady_clock::now();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      pollfd writable{.fd = socket_.native_handle(), .events = POLLOUT, .revents = 0};
      ::poll(&writable, 1, 20);
    }
    return sent;
  }

  // What arrives until `done` holds of it, the server closes the
  // connection, or `limit` passes; closed() then tells whether it closed.
  std::string read(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& done = {}) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    closed_ = false;
    while (!(done && done(got))) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd ready{.fd = socket_.native_handle(), .events = POLLIN, .revents = 0};
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
      std::array<char, 4096> buffer;
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
      got.append(buffer.data(), n);
      if (ec) {
        closed_ = true;
        break;
      }
    }
    return got;
  }
  bool closed() const { return closed_; }

  // Ends its sending side only, still reading.
  void shutdown_send() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }

  // Goes away: closes its end as a client that is done does, or resets the
  // connection as one that was killed with unread data does.
  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }
  void reset() {
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
  }

  // Whether the text holds a whole answer: its head and, when it declares
  // a length, that many bytes after it.
  static bool whole_answer(const std::string& got) {
    const auto end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const auto length = got.find("Content-Length: ");
    if (length == std::string::npos || length > end) return true;
    return got.size() >= end + 4 + std::stoul(got.substr(length + 16));
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  bool closed_ = false;
};

// How many of `crowd` the server has closed. All but the newest `spared`
// share one wait of `limit` (so that a bound the server keeps, longer than
// that, cannot close them meanwhile); the newest get a glance.
inline std::size_t closed_of(std::vector<std::unique_ptr<RawConnection>>& crowd, std::size_t spared,
                             std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::size_t closed = 0;
  for (std::size_t i = 0; i < crowd.size(); ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    crowd[i]->read(i + spared < crowd.size() ? std::max(left, std::chrono::milliseconds(1))
                                              : std::chrono::milliseconds(50));
    if (crowd[i]->closed()) ++closed;
  }
  return closed;
}

}  // namespace tidewharf::testing
