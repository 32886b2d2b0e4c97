#pragma once

// Pod exec and port-forward sessions: a client WebSocket speaking
// "v4.channel.k8s.io" on a connection of its own (the client's TLS, proxy
// and credentials), where the first byte of every message names its
// stream. A session's socket lives on a strand of its own; the handles
// below may be used from any executor, one reader and any number of
// writers at a time. Beast stays in ws_channel.cpp.
//
// An upgrade the server refuses throws KubeError::api with the HTTP status
// (a 404 stays a 404 whatever the body says).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include "core/k8s/api/kube_client.hpp"

namespace tidewharf::core::k8s::api {

// A failure of a running session: the socket broke, or the pod side sent
// error text (a refused pod port). what() is that text alone.
class ChannelIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChannelSession;

// One port of one pod. v4 has no half-close: once the local side has no
// more to send the session simply stops sending; it ends when the pod side
// closes.
class PortForwardStream {
 public:
  static boost::asio::awaitable<PortForwardStream> open(const KubeClient& client, std::string ns, std::string pod,
                                                        std::uint16_t port);
  PortForwardStream(PortForwardStream&&) noexcept;
  PortForwardStream& operator=(PortForwardStream&&) noexcept;
  // Cuts the connection when close() did not run.
  ~PortForwardStream();

  // The pod's next bytes (at least one), 0 once the pod side has closed.
  // Throws ChannelIoError.
  boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer into);
  // Queues all of `bytes`; throws ChannelIoError once the session is gone.
  boost::asio::awaitable<void> write(std::string_view bytes);
  // Ends the session: a close frame, then the connection cut after at most
  // a second. Safe to call twice.
  boost::asio::awaitable<void> close();

 private:
  explicit PortForwardStream(std::shared_ptr<ChannelSession> session);
  std::shared_ptr<ChannelSession> session_;
};

struct ExecOptions {
  std::string container;
  std::vector<std::string> command;
  bool tty = true;
};

// One command in a container, with standard input, standard output and
// (with a terminal) its size; no standard error stream.
class ExecSession {
 public:
  static boost::asio::awaitable<ExecSession> open(const KubeClient& client, std::string ns, std::string pod,
                                                  ExecOptions options);
  ExecSession(ExecSession&&) noexcept;
  ExecSession& operator=(ExecSession&&) noexcept;
  ~ExecSession();

  // Standard output (at least a byte), 0 at its end. Throws ChannelIoError.
  boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer into);
  boost::asio::awaitable<void> write_stdin(std::string_view bytes);
  // {"Width":…,"Height":…} on the resize stream.
  boost::asio::awaitable<void> resize(std::uint16_t width, std::uint16_t height);
  // Waits for the session to end; the exec's error, none when it ended
  // cleanly ("Success", or a command that exited non-zero).
  boost::asio::awaitable<std::optional<std::string>> finished();
  // Cuts the session at once.
  void abort();

 private:
  explicit ExecSession(std::shared_ptr<ChannelSession> session);
  std::shared_ptr<ChannelSession> session_;
};

// The exec's error in a channel-3 status text, none for a clean end.
std::optional<std::string> exec_status_error(std::string_view status_text);

// The sessions open now, for the tests' check that none is left behind.
std::size_t open_channel_sessions();

}  // namespace tidewharf::core::k8s::api
