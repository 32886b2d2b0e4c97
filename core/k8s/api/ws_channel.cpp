#include "core/k8s/api/ws_channel.hpp"

#include <atomic>
#include <cstring>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>
#include <nlohmann/json.hpp>

#include "core/async/cancel_token.hpp"
#include "core/async/spawn.hpp"
#include "core/k8s/api/channel_ws.hpp"
#include "core/k8s/api/connection.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/request_path.hpp"

namespace tidewharf::core::k8s::api {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// Messages queued each way before a sender waits.
constexpr std::size_t kChannelQueue = 64;
constexpr std::chrono::seconds kCloseBound{1};
// Room a message is read into before it grows: servers send up to 32 KiB
// of data a message, and a message that grows is copied once more.
constexpr std::size_t kMessageReserve = 32u * 1024 + 1;

std::atomic<std::size_t> g_open_sessions{0};

// What the reader hands the consumer: a message whose bytes after its
// stream byte are the data, or the end (with the error that ended it, if
// one did).
struct ChannelPiece {
  beast::flat_buffer message;
  bool end = false;
  std::optional<std::string> error;
};

using PieceChannel = asio::experimental::concurrent_channel<void(error_code, ChannelPiece)>;
using MessageChannel = asio::experimental::concurrent_channel<void(error_code, std::string)>;

std::string channel_message(unsigned char channel, std::string_view data) {
  std::string message(1, static_cast<char>(channel));
  message.append(data);
  return message;
}

}  // namespace

struct ChannelSession {
  enum class Kind { Forward, Exec };

  ChannelSession(Kind kind, const asio::any_io_executor& executor)
      : kind(kind), strand(asio::make_strand(executor)), inbound(strand, kChannelQueue), outbound(strand, kChannelQueue) {
    ++g_open_sessions;
  }
  ~ChannelSession() { --g_open_sessions; }

  Kind kind;
  asio::strand<asio::any_io_executor> strand;
  std::unique_ptr<transport::Connection> connection;
  std::unique_ptr<ChannelWs> ws;
  PieceChannel inbound;
  MessageChannel outbound;
  async::CancelToken done;
  int pumps_running = 2;         // on the strand
  std::optional<std::string> exec_error;  // written on the strand before `done`

  // The consumer's side (one reader at a time): the message being taken,
  // from its stream byte on.
  beast::flat_buffer pending;
  std::size_t pending_at = 0;
  bool ended = false;
  std::optional<std::string> end_error;

  // Closes the socket under every pending operation.
  void cut_on_strand() {
    if (!connection) return;
    error_code ignored;
    connection->lowest().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    connection->lowest().socket().close(ignored);
  }
  static void cut(const std::shared_ptr<ChannelSession>& self) {
    self->inbound.close();
    self->outbound.close();
    asio::post(self->strand, [self] { self->cut_on_strand(); });
  }
  void pump_ended() {
    if (--pumps_running > 0) return;
    cut_on_strand();
    done.cancel();
  }
};

namespace {

asio::awaitable<void> deliver(ChannelSession& s, ChannelPiece piece) {
  co_await s.inbound.async_send(error_code{}, std::move(piece), asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> read_pump(std::shared_ptr<ChannelSession> s) {
  bool seen_data_port = false, seen_error_port = false;
  std::string error_text;
  ChannelPiece last{.end = true};
  // A message handed on goes with its buffer, and the next one is read into
  // a new one: the bytes are copied once, into the consumer's.
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    buffer.reserve(kMessageReserve);
    error_code ec = co_await s->ws->read(buffer);
    if (ec) {
      // A server that leaves after its close frame without TLS's own
      // goodbye has still ended cleanly.
      if (ec != websocket::error::closed && ec != asio::error::eof && ec != asio::error::operation_aborted &&
          ec != asio::ssl::error::stream_truncated)
        last.error = "reading the session failed: " + ec.message();
      break;
    }
    const auto* message = static_cast<const char*>(buffer.data().data());
    const std::size_t message_size = buffer.size();
    if (message_size == 0) continue;
    const auto channel = static_cast<unsigned char>(message[0]);
    const std::string_view data(message + 1, message_size - 1);
    if (s->kind == ChannelSession::Kind::Forward) {
      // Each stream of a port starts with the port's two bytes.
      if (channel == 0) {
        if (!seen_data_port) {
          seen_data_port = true;
          continue;
        }
        if (!data.empty()) {
          ChannelPiece piece{.message = std::move(buffer)};
          co_await deliver(*s, std::move(piece));
        }
      } else if (channel == 1) {
        if (!seen_error_port) {
          seen_error_port = true;
          continue;
        }
        error_text += data;
        if (!error_text.empty()) {
          last.error = error_text;
          break;
        }
      }
    } else if (channel == 1 && !data.empty()) {
      ChannelPiece piece{.message = std::move(buffer)};
      co_await deliver(*s, std::move(piece));
    } else if (channel == 3) {
      s->exec_error = exec_status_error(data);
    }
  }
  // The pod side has ended: nothing more is sent either.
  s->outbound.close();
  co_await deliver(*s, std::move(last));
  s->pump_ended();
}

asio::awaitable<void> write_pump(std::shared_ptr<ChannelSession> s) {
  for (;;) {
    auto [ec, message] = co_await s->outbound.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    if (co_await s->ws->write(message)) break;
  }
  // Our side is done: a close frame, answered or not within the bound.
  if (s->pumps_running == 2) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer bound(s->strand, kCloseBound);
    co_await (s->ws->close() || bound.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
  s->pump_ended();
}

asio::awaitable<std::shared_ptr<ChannelSession>> open_session(const KubeClient& client, ChannelSession::Kind kind,
                                                              std::string target) {
  auto session = std::make_shared<ChannelSession>(kind, co_await asio::this_coro::executor);
  UpgradeStart start = co_await client.open_upgrade(std::move(target));
  session->connection = std::move(start.connection);
  // The WebSocket keeps its own time-outs from here on.
  session->connection->lowest().expires_never();
  session->ws = session->connection->tls ? channel_ws_over(*session->connection->tls)
                                          : channel_ws_over(session->connection->tcp);
  websocket::response_type response;
  const error_code ec = co_await session->ws->handshake(start, response);
  if (ec) {
    if (ec == websocket::error::upgrade_declined && response.result_int() >= 300)
      throw KubeError::api(response.result_int(), read_api_status(response.body()));
    transport::fail(ec, "WebSocket upgrade");
  }
  async::spawn_logged(session->strand, read_pump(session), "k8s channel reader");
  async::spawn_logged(session->strand, write_pump(session), "k8s channel writer");
  co_return session;
}

// Copies pending bytes into `into`; how many.
std::size_t take_pending(ChannelSession& s, asio::mutable_buffer into) {
  const std::size_t n = std::min(into.size(), s.pending.size() - s.pending_at);
  std::memcpy(into.data(), static_cast<const char*>(s.pending.data().data()) + s.pending_at, n);
  s.pending_at += n;
  return n;
}

void take_piece(ChannelSession& s, error_code ec, ChannelPiece piece) {
  if (ec || piece.end) {
    s.ended = true;
    if (!ec) s.end_error = std::move(piece.error);
    return;
  }
  s.pending = std::move(piece.message);
  s.pending_at = 1;  // past the stream byte
}

// Waits for bytes only when none are pending, then also takes the pieces
// already queued while `into` has room, so that one read carries several
// messages. The reader is often a step short of its next message: turns of
// the executor let it hand that over too, until a turn brings nothing. An
// end behind them is seen by the next read.
asio::awaitable<std::size_t> read_session(ChannelSession& s, asio::mutable_buffer into) {
  while (s.pending_at >= s.pending.size()) {
    if (s.ended) {
      if (s.end_error) throw ChannelIoError(*s.end_error);
      co_return 0;
    }
    auto [ec, piece] = co_await s.inbound.async_receive(asio::as_tuple(asio::use_awaitable));
    take_piece(s, ec, std::move(piece));
  }
  std::size_t copied = take_pending(s, into);
  auto take_queued = [&s, &copied, into] {
    bool took = false;
    while (copied < into.size() && !s.ended &&
           s.inbound.try_receive([&s](error_code ec, ChannelPiece piece) { take_piece(s, ec, std::move(piece)); })) {
      copied += take_pending(s, into + copied);
      took = true;
    }
    return took;
  };
  take_queued();
  while (copied < into.size() && !s.ended) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    if (!take_queued()) break;
  }
  co_return copied;
}

asio::awaitable<void> send_message(ChannelSession& s, std::string message) {
  auto [ec] = co_await s.outbound.async_send(error_code{}, std::move(message), asio::as_tuple(asio::use_awaitable));
  if (ec) throw ChannelIoError("the session has ended");
}

}  // namespace

std::optional<std::string> exec_status_error(std::string_view status_text) {
  const auto status = nlohmann::json::parse(status_text, nullptr, false);
  if (!status.is_object()) return std::string(status_text);
  if (status.value("status", std::string()) == "Success") return std::nullopt;
  if (status.value("reason", std::string()) == "NonZeroExitCode") return std::nullopt;
  const std::string message = status.value("message", std::string());
  return message.empty() ? std::string(status_text) : message;
}

std::size_t open_channel_sessions() { return g_open_sessions.load(); }

// --- port-forward ---

PortForwardStream::PortForwardStream(std::shared_ptr<ChannelSession> session) : session_(std::move(session)) {}
PortForwardStream::PortForwardStream(PortForwardStream&&) noexcept = default;
PortForwardStream& PortForwardStream::operator=(PortForwardStream&& other) noexcept {
  if (this != &other) {
    if (session_) ChannelSession::cut(session_);
    session_ = std::move(other.session_);
  }
  return *this;
}
PortForwardStream::~PortForwardStream() {
  if (session_) ChannelSession::cut(session_);
}

asio::awaitable<PortForwardStream> PortForwardStream::open(const KubeClient& client, std::string ns, std::string pod,
                                                           std::uint16_t port) {
  const std::string target = resource_path(ResourceType{"", "v1", "pods", true}, ns, pod, "portforward") +
                             query_string({{"ports", std::to_string(port)}});
  co_return PortForwardStream(co_await open_session(client, ChannelSession::Kind::Forward, target));
}

asio::awaitable<std::size_t> PortForwardStream::read_some(asio::mutable_buffer into) {
  co_return co_await read_session(*session_, into);
}

asio::awaitable<void> PortForwardStream::write(std::string_view bytes) {
  if (bytes.empty()) co_return;
  co_await send_message(*session_, channel_message(0, bytes));
}

asio::awaitable<void> PortForwardStream::close() {
  if (!session_) co_return;
  auto session = session_;
  session->outbound.close();
  session->inbound.close();
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer bound(co_await asio::this_coro::executor, kCloseBound * 2);
  co_await (session->done.wait() || bound.async_wait(asio::as_tuple(asio::use_awaitable)));
  ChannelSession::cut(session);
}

// --- exec ---

ExecSession::ExecSession(std::shared_ptr<ChannelSession> session) : session_(std::move(session)) {}
ExecSession::ExecSession(ExecSession&&) noexcept = default;
ExecSession& ExecSession::operator=(ExecSession&& other) noexcept {
  if (this != &other) {
    if (session_) ChannelSession::cut(session_);
    session_ = std::move(other.session_);
  }
  return *this;
}
ExecSession::~ExecSession() {
  if (session_) ChannelSession::cut(session_);
}

asio::awaitable<ExecSession> ExecSession::open(const KubeClient& client, std::string ns, std::string pod,
                                               ExecOptions options) {
  QueryParams params;
  if (!options.container.empty()) params.emplace_back("container", options.container);
  for (const auto& word : options.command) params.emplace_back("command", word);
  params.emplace_back("stdin", "true");
  params.emplace_back("stdout", "true");
  params.emplace_back("stderr", "false");
  params.emplace_back("tty", options.tty ? "true" : "false");
  const std::string target =
      resource_path(ResourceType{"", "v1", "pods", true}, ns, pod, "exec") + query_string(params);
  co_return ExecSession(co_await open_session(client, ChannelSession::Kind::Exec, target));
}

asio::awaitable<std::size_t> ExecSession::read_some(asio::mutable_buffer into) {
  co_return co_await read_session(*session_, into);
}

asio::awaitable<void> ExecSession::write_stdin(std::string_view bytes) {
  if (bytes.empty()) co_return;
  co_await send_message(*session_, channel_message(0, bytes));
}

asio::awaitable<void> ExecSession::resize(std::uint16_t width, std::uint16_t height) {
  const nlohmann::json size = {{"Width", width}, {"Height", height}};
  co_await send_message(*session_, channel_message(4, size.dump()));
}

asio::awaitable<std::optional<std::string>> ExecSession::finished() {
  auto session = session_;
  // Written on the strand before `done` was set.
  co_await session->done.wait();
  co_return session->exec_error;
}

void ExecSession::abort() {
  if (session_) ChannelSession::cut(session_);
}

}  // namespace tidewharf::core::k8s::api
