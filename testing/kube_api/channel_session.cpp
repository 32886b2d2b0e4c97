#include "testing/kube_api/channel_session.hpp"

#include "testing/kube_api/channel_child.hpp"
#include "testing/kube_api/channel_socket.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tidewharf::testing::kube_api::channel {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;

// Messages to a WebSocket, one write at a time, each with its channel
// byte in front. Output of one stream that comes while the socket is busy
// joins the message still waiting, as a server copying through a buffer
// does: a command that writes fast in small pieces (a terminal hands them
// over a line or so at a time) goes out in a few large messages rather
// than one per read, however the reads happen to fall. A command is read
// no further while much is waiting, so a slow client holds it back.
class Outbox {
 public:
  static constexpr std::size_t kMessageLimit = 32u * 1024;
  static constexpr std::size_t kWaitingLimit = 1u << 20;

  Outbox(ChannelSocket& ws, const asio::any_io_executor& executor)
      : ws_(ws), wake_(executor), room_(executor) {}
  // Output, which may join the message of its stream still waiting.
  void send(unsigned char channel, std::string_view data) { push(channel, data, true); }
  // A message of its own: a port's header, a status, an error text.
  void send_alone(unsigned char channel, std::string_view data) { push(channel, data, false); }
  void finish() {
    finished_ = true;
    wake_.cancel();
  }
  // Returns once little enough waits to read more.
  asio::awaitable<void> room() {
    while (waiting_ > kWaitingLimit) {
      room_.expires_at(asio::steady_timer::time_point::max());
      co_await room_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
  asio::awaitable<void> run() {
    for (;;) {
      while (!queue_.empty()) {
        std::string message = std::move(queue_.front());
        queue_.pop_front();
        waiting_ -= message.size() - 1;
        room_.cancel();
        co_await ws_.write(message);
      }
      if (finished_) co_return;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  void push(unsigned char channel, std::string_view data, bool joinable) {
    const char tag = static_cast<char>(channel);
    if (!joinable || !tail_joinable_ || queue_.empty() || queue_.back().front() != tag ||
        queue_.back().size() + data.size() > kMessageLimit + 1) {
      queue_.emplace_back(1, tag);
      if (joinable) queue_.back().reserve(1 + std::max(data.size(), kMessageLimit));
    }
    queue_.back().append(data);
    tail_joinable_ = joinable;
    waiting_ += data.size();
    wake_.cancel();
  }

  ChannelSocket& ws_;
  asio::steady_timer wake_;
  asio::steady_timer room_;
  std::deque<std::string> queue_;
  std::size_t waiting_ = 0;
  bool tail_joinable_ = false;
  bool finished_ = false;
};

template <class Out>
asio::awaitable<void> pump_descriptor(int fd, unsigned char channel, Out& outbox) {
  if (fd < 0) co_return;
  asio::posix::stream_descriptor from(co_await asio::this_coro::executor, ::dup(fd));
  std::array<char, Outbox::kMessageLimit> chunk;
  for (;;) {
    auto [error, n] =
        co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error) co_return;  // the end of the output (a terminal ends with EIO)
    outbox.send(channel, std::string_view(chunk.data(), n));
    co_await outbox.room();
  }
}

// The client's messages until it closes, each handed on as its channel and
// the bytes after the channel byte.
template <class OnMessage>
asio::awaitable<void> read_channels(ChannelSocket& ws, OnMessage on_message) {
  for (;;) {
    std::optional<std::string> message = co_await ws.read();
    if (!message) co_return;  // the client closed or went away
    if (message->empty()) continue;
    co_await on_message(static_cast<unsigned char>((*message)[0]), std::string_view(*message).substr(1));
  }
}

// Counts a session from its accept to its end.
std::atomic<std::size_t> g_open_channel_sessions{0};
struct OpenSessionCount {
  OpenSessionCount() { ++g_open_channel_sessions; }
  ~OpenSessionCount() { --g_open_channel_sessions; }
};

asio::awaitable<void> run_exec(ChannelSocket& ws, const ExecSpec& spec) {
  Outbox outbox(ws, co_await asio::this_coro::executor);
  if (!command_found(spec.command.front())) {
    // What a container runtime answers: the exec fails before any output.
    outbox.send_alone(3, missing_command_status(spec.command.front()));
    outbox.finish();
    co_await outbox.run();
    co_await ws.close();
    co_return;
  }
  Child child = start_child(spec);
  auto input =
      read_channels(ws, [&](unsigned char channel, std::string_view data) -> asio::awaitable<void> {
        if (channel == 0 && child.input >= 0) write_all(child.input, data);
        if (channel == 4 && spec.tty) {
          auto size = nlohmann::json::parse(data, nullptr, false);
          if (size.is_object()) {
            winsize w{static_cast<unsigned short>(size.value("Height", 24)),
                      static_cast<unsigned short>(size.value("Width", 80)), 0, 0};
            ::ioctl(child.output, TIOCSWINSZ, &w);
          }
        }
        co_return;
      });
  auto outputs = [&]() -> asio::awaitable<void> {
    co_await (pump_descriptor(child.output, 1, outbox) && pump_descriptor(child.errors, 2, outbox));
    // The client left first: the command still runs, and waiting for it
    // here would hold the server's thread. It is killed below.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return;
    outbox.send_alone(3, exit_status(spec, wait_child(child.pid)));
    child.pid = -1;
    outbox.finish();
  };
  co_await (std::move(input) || (outputs() && outbox.run()));
  if (child.pid > 0) {  // the client left first
    ::kill(spec.tty ? child.pid : -child.pid, SIGKILL);
    wait_child(child.pid);
  }
  for (int fd : {child.input, child.output, child.errors}) {
    if (fd >= 0) ::close(fd);
  }
  co_await ws.close();
}

asio::awaitable<void> run_forward(ChannelSocket& ws, const ForwardSpec& spec) {
  auto executor = co_await asio::this_coro::executor;
  Outbox outbox(ws, executor);
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  for (std::size_t i = 0; i < spec.pod_ports.size(); ++i) {
    std::string port(2, '\0');
    port[0] = static_cast<char>(spec.pod_ports[i] & 0xff);
    port[1] = static_cast<char>(spec.pod_ports[i] >> 8);
    outbox.send_alone(static_cast<unsigned char>(2 * i), port);
    outbox.send_alone(static_cast<unsigned char>(2 * i + 1), port);
    auto socket = std::make_unique<tcp::socket>(executor);
    auto [error] =
        co_await socket->async_connect({asio::ip::address_v4::loopback(), spec.local_ports[i]},
                                       asio::as_tuple(asio::use_awaitable));
    if (error) {
      outbox.send_alone(
          static_cast<unsigned char>(2 * i + 1),
          "error forwarding port " + std::to_string(spec.pod_ports[i]) + ": " + error.message());
      socket.reset();
    }
    sockets.push_back(std::move(socket));
  }
  auto input =
      read_channels(ws, [&](unsigned char channel, std::string_view data) -> asio::awaitable<void> {
        std::size_t index = channel / 2;
        if (channel % 2 != 0 || index >= sockets.size() || !sockets[index]) co_return;
        co_await asio::async_write(*sockets[index], asio::buffer(data),
                                   asio::as_tuple(asio::use_awaitable));
      });
  auto pump = [&](std::size_t i) -> asio::awaitable<void> {
    if (!sockets[i]) co_return;
    std::array<char, Outbox::kMessageLimit> chunk;
    for (;;) {
      auto [error, n] = co_await sockets[i]->async_read_some(asio::buffer(chunk),
                                                             asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      outbox.send(static_cast<unsigned char>(2 * i), std::string_view(chunk.data(), n));
      co_await outbox.room();
    }
  };
  // Once the pod side has ended (or refused the port) and its bytes are
  // out, the session closes, as a real server's does.
  auto outputs = [&]() -> asio::awaitable<void> {
    for (std::size_t i = 0; i < sockets.size(); ++i) co_await pump(i);
    outbox.finish();
  };
  co_await (std::move(input) || (outputs() && outbox.run()));
  co_await ws.close();
}

}  // namespace
}  // namespace tidewharf::testing::kube_api::channel

namespace tidewharf::testing::kube_api {

boost::asio::awaitable<void> run_channel_session(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                                                 const ChannelRequest& request, const SessionSpec& spec) {
  channel::ChannelSocket ws(stream);
  co_await ws.accept(request);
  channel::OpenSessionCount counted;
  if (spec.exec) {
    co_await channel::run_exec(ws, *spec.exec);
  } else if (spec.forward) {
    co_await channel::run_forward(ws, *spec.forward);
  }
}

std::size_t open_channel_session_count() { return channel::g_open_channel_sessions.load(); }

}  // namespace tidewharf::testing::kube_api
