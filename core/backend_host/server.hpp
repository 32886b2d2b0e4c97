#pragma once

// The local HTTP server as both programs run it: a listener bound on the
// loopback interface, the serving task with its one-shot shutdown signal,
// and the bounded wait for that task's end.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tidewharf::core::rpc {
class Router;
}  // namespace tidewharf::core::rpc

namespace tidewharf::core::backend_host {

// A TCP listener already bound (and listening) on the loopback interface:
// its socket, owned until a server takes it, and the port it got.
class BoundListener {
 public:
  BoundListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~BoundListener();
  BoundListener(BoundListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
  BoundListener& operator=(BoundListener&&) = delete;
  BoundListener(const BoundListener&) = delete;
  std::uint16_t port() const { return port_; }
  // Hands the socket over; the listener no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  std::uint16_t port_;
};

// Binds 127.0.0.1 port 0 and listens. Throws std::system_error.
BoundListener bind_loopback_listener();

// The receiving half of the server's graceful-shutdown signal: wait()
// finishes when the owner fires it or drops its sending half.
class ShutdownSignal {
 public:
  struct State;
  explicit ShutdownSignal(std::shared_ptr<State> state) : state_(std::move(state)) {}
  boost::asio::awaitable<void> wait();

 private:
  std::shared_ptr<State> state_;
};

// How the server task ended: `task_failure` when it faulted or was
// cancelled, else the server's own result (success or its I/O error).
struct ServerCompletion {
  std::exception_ptr task_failure;
  boost::system::error_code server_error;
};

// The body of the HTTP server task: serves the listener until the signal
// fires, then stops accepting and returns once its open connections have
// finished. Returns its I/O error, if any; throwing counts as a fault.
using ServerBody = std::function<boost::asio::awaitable<boost::system::error_code>(ShutdownSignal)>;

// The server body of a router on a listener (serve_router).
ServerBody router_server_body(BoundListener listener, std::shared_ptr<const rpc::Router> router);

// The running server task as its owner holds it.
class BackendServer {
 public:
  virtual ~BackendServer() = default;
  // Fires the graceful-shutdown signal; later calls do nothing.
  virtual void shutdown() = 0;
  // Waits for the task's end; a wait abandoned before the end loses
  // nothing. Only the owner's executor may wait.
  virtual boost::asio::awaitable<ServerCompletion> completion() = 0;
  // The same wait, given up after `limit`: none when the task is still
  // running then.
  virtual boost::asio::awaitable<std::optional<ServerCompletion>> completion_within(
      std::chrono::steady_clock::duration limit) = 0;
};

// Spawns the body as one task on `tasks`; `owner` is the (single-threaded)
// executor of the code that waits for its completion.
std::unique_ptr<BackendServer> spawn_backend_server(boost::asio::any_io_executor tasks,
                                                    boost::asio::any_io_executor owner, ServerBody body);

// How long a stop waits for the serving task. The stop closes every
// streamed answer (each one's close signal fires, so its producer stops);
// the bound keeps a stream whose producer does not notice from holding the
// program's exit.
inline constexpr std::chrono::seconds kServerStopBound{2};

}  // namespace tidewharf::core::backend_host
