// The terminal session over the daemon's WebSocket. Everything runs on the
// command's runtime except the blocking reads of standard input, which a
// thread of their own makes and hands over one read at a time.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "cli/client.hpp"
#include "cli/daemon_discovery.hpp"
#include "cli/entry.hpp"
#include "cli/stream/terminal.hpp"
#include "cli/stream/terminal_socket.hpp"
#include "platform/console.hpp"

namespace tidewharf::cli::stream {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

using Socket = TerminalSocket;
using Timer = asio::steady_timer;

constexpr std::size_t kInputBuffer = 8192;
constexpr std::chrono::milliseconds kResizeTick{250};
constexpr platform::ConsoleSize kForcedSize{80, 24};

// What ended the four-way wait, or a task.
using Outcome = std::variant<TerminalSessionEnd, CliError>;

const CliError* outcome_error(const Outcome& outcome) { return std::get_if<CliError>(&outcome); }

bool forced_tty() { return std::getenv(kForceTtyEnv) != nullptr; }

platform::ConsoleSize current_size() {
  if (forced_tty()) return kForcedSize;
  try {
    return platform::console_size(STDOUT_FILENO);
  } catch (const std::system_error& e) {
    throw CliError::io(e.what());
  }
}

// ---- The outbound queue ---------------------------------------------------

struct Outbound {
  enum class Kind { Text, Close };
  Kind kind = Kind::Text;
  std::string data;
};

// Many producers, one consumer, all on the runtime's thread: queuing never
// waits, and the consumer sees the end once every sending handle is gone.
// (The WebSocket answers the daemon's pings itself, with the same payload,
// while the reader reads.)
class OutboundQueue {
 public:
  explicit OutboundQueue(const asio::any_io_executor& executor) : signal_(executor, Timer::time_point::max()) {}

  bool push(Outbound message) {
    if (closed_) return false;
    items_.push_back(std::move(message));
    signal_.cancel();
    return true;
  }
  void add_sender() { ++senders_; }
  void drop_sender() {
    if (--senders_ == 0) signal_.cancel();
  }
  // The writer stopped: later queuing fails.
  void close() {
    closed_ = true;
    items_.clear();
  }
  // The next message, or none once it is empty and has no senders left.
  asio::awaitable<std::optional<Outbound>> next() {
    while (items_.empty()) {
      if (senders_ == 0) co_return std::nullopt;
      signal_.expires_at(Timer::time_point::max());
      auto [ec] = co_await signal_.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;  // woken by a message or by the last sender leaving
    }
    Outbound message = std::move(items_.front());
    items_.pop_front();
    co_return message;
  }

 private:
  std::deque<Outbound> items_;
  Timer signal_;
  int senders_ = 0;
  bool closed_ = false;
};

// One producer's handle; the queue ends for the writer when all are gone.
class Sender {
 public:
  explicit Sender(std::shared_ptr<OutboundQueue> queue) : queue_(std::move(queue)) { queue_->add_sender(); }
  ~Sender() { reset(); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  bool push(Outbound message) const { return queue_ && queue_->push(std::move(message)); }
  // A Close without status code or reason; a stopped writer is no failure.
  void queue_close() const { (void)push({Outbound::Kind::Close, {}}); }
  // A Close without status code or reason; a stopped writer is no failure.
  static void queue_close(OutboundQueue& queue) { (void)queue.push({Outbound::Kind::Close, {}}); }
  void reset() {
    if (queue_) std::exchange(queue_, nullptr)->drop_sender();
  }

 private:
  std::shared_ptr<OutboundQueue> queue_;
};

void send_terminal_message(const Sender& sender, const ipc::TerminalClientMessage& message) {
  if (!sender.push({Outbound::Kind::Text, encode_terminal_message(message)})) {
    throw CliError::other("terminal session closed");
  }
}

asio::awaitable<void> run_writer(Socket& socket, std::shared_ptr<OutboundQueue> queue) {
  struct StopGuard {
    OutboundQueue& queue;
    ~StopGuard() { queue.close(); }
  } stop{*queue};
  for (;;) {
    auto message = co_await queue->next();
    if (!message) co_return;
    beast::error_code ec;
    switch (message->kind) {
      case Outbound::Kind::Text: {
        socket.text(true);
        auto [write_ec, written] =
            co_await socket.async_write(asio::buffer(message->data), asio::as_tuple(asio::use_awaitable));
        (void)written;
        ec = write_ec;
        break;
      }
      case Outbound::Kind::Close: {
        auto [close_ec] = co_await socket.async_close(websocket::close_reason{}, asio::as_tuple(asio::use_awaitable));
        ec = close_ec;
        break;
      }
    }
    if (ec) throw CliError::other("terminal write failed: " + ec.message());
    if (message->kind == Outbound::Kind::Close) co_return;
  }
}

// ---- Tasks and their results -----------------------------------------------

// Where a spawned task leaves its result, and the wake-up of the session's
// wait. `order` tells which finished first.
struct Finish {
  explicit Finish(const asio::any_io_executor& executor) : wake(executor, Timer::time_point::max()) {}
  Timer wake;
  int finished = 0;
};

struct TaskSlot {
  std::string name;
  std::optional<Outcome> result;
  int order = 0;
  asio::cancellation_signal cancel;
};

// The result of a task that ended in an exception.
Outcome outcome_of_failure(const TaskSlot& slot, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CliError& e) {
    return e;
  } catch (const std::exception& e) {
    return CliError::other(slot.name + " task failed: " + e.what());
  } catch (...) {
    return CliError::other(slot.name + " task failed: unknown failure");
  }
}

void spawn_task(const asio::any_io_executor& executor, const std::shared_ptr<Finish>& finish,
                const std::shared_ptr<TaskSlot>& slot, asio::awaitable<Outcome> task) {
  asio::co_spawn(executor, std::move(task),
                 asio::bind_cancellation_slot(slot->cancel.slot(), [finish, slot](std::exception_ptr e, Outcome r) {
                   slot->result = e ? outcome_of_failure(*slot, e) : std::move(r);
                   slot->order = ++finish->finished;
                   finish->wake.cancel();
                 }));
}

asio::awaitable<void> wait_for(const std::shared_ptr<Finish>& finish, const std::function<bool()>& done) {
  while (!done()) {
    finish->wake.expires_at(Timer::time_point::max());
    auto [ec] = co_await finish->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)ec;
  }
}

// ---- Standard input ----------------------------------------------------------

// The reads of standard input, made on a thread of their own and handed to
// the runtime one by one. The thread only reads once input is there, and
// stops at once when asked, so nothing typed after the session is lost.
class InputPump : public std::enable_shared_from_this<InputPump> {
 public:
  struct Event {
    enum class Kind { Data, End, Failed };
    Kind kind;
    std::string data;  // the bytes (Data) or the failure (Failed)
  };

  explicit InputPump(const asio::any_io_executor& executor)
      : executor_(executor), ready_(executor, Timer::time_point::max()) {}
  ~InputPump() { stop(); }

  void start() {
    thread_ = std::thread([self = shared_from_this()] { self->pump(); });
  }
  void stop() {
    reader_.stop();
    if (thread_.joinable()) thread_.join();
  }

  asio::awaitable<Event> next() {
    while (events_.empty()) {
      ready_.expires_at(Timer::time_point::max());
      auto [ec] = co_await ready_.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
      // A cancelled session ends here: the next wait throws.
      if (events_.empty()) {
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) throw CliError::other("stdin forwarding cancelled");
      }
    }
    Event event = std::move(events_.front());
    events_.pop_front();
    co_return event;
  }

 private:
  void pump() {
    std::string buffer(kInputBuffer, '\0');  // one buffer, reused for every read
    for (;;) {
      Event event{Event::Kind::Data, {}};
      try {
        const auto n = reader_.read(buffer.data(), buffer.size());
        if (!n) return;
        if (*n == 0) {
          event.kind = Event::Kind::End;
        } else {
          event.data.assign(buffer.data(), *n);
        }
      } catch (const std::system_error& e) {
        event = {Event::Kind::Failed, e.what()};
      }
      const bool last = event.kind != Event::Kind::Data;
      asio::post(executor_, [self = shared_from_this(), event = std::move(event)]() mutable {
        self->events_.push_back(std::move(event));
        self->ready_.cancel();
      });
      if (last) return;
    }
  }

  asio::any_io_executor executor_;
  platform::InputReader reader_{STDIN_FILENO};
  std::thread thread_;
  Timer ready_;
  std::deque<Event> events_;  // the runtime's thread only
};

asio::awaitable<Outcome> forward_stdin(std::shared_ptr<OutboundQueue> queue) {
  Sender sender(queue);
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<InputPump> pump;
  try {
    pump = std::make_shared<InputPump>(executor);
  } catch (const std::system_error& e) {
    throw CliError::io(e.what());
  }
  pump->start();
  struct StopGuard {
    InputPump& pump;
    ~StopGuard() { pump.stop(); }
  } stop{*pump};
  for (;;) {
    auto event = co_await pump->next();
    switch (event.kind) {
      case InputPump::Event::Kind::Data: send_terminal_message(sender, terminal_input_message(event.data)); break;
      case InputPump::Event::Kind::End: sender.queue_close(); co_return TerminalSessionEnd{};
      case InputPump::Event::Kind::Failed: throw CliError::io(event.data);
    }
  }
}

// ---- Window size -------------------------------------------------------------

asio::awaitable<Outcome> poll_resize(std::shared_ptr<OutboundQueue> queue) {
  Sender sender(queue);
  auto executor = co_await asio::this_coro::executor;
  platform::ConsoleSize last = current_size();
  Timer tick(executor);
  auto at = Timer::clock_type::now();
  for (;;) {
    const platform::ConsoleSize now = current_size();
    if (now != last) {
      last = now;
      send_terminal_message(sender, terminal_resize_message(now.cols, now.rows));
    }
    at += kResizeTick;
    tick.expires_at(at);
    co_await tick.async_wait(asio::use_awaitable);
  }
}

// ---- The console interrupt -----------------------------------------------------

// SIGINT sent to the process ends the session with 130; SIGTERM and SIGHUP
// end it the same way (128 and their number), so that no way out leaves the
// console raw. The Ctrl-C key itself is a byte for the shell.
asio::awaitable<Outcome> wait_for_interrupt(asio::signal_set& signals, std::shared_ptr<OutboundQueue> queue) {
  auto [ec, number] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) throw CliError::other("interrupt listener failed: " + ec.message());
  Sender::queue_close(*queue);
  co_return TerminalSessionEnd{128 + number};
}

// ---- Server messages ---------------------------------------------------------

// Writes all bytes to the descriptor; io_error when it fails or takes none.
void write_console(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CliError::io(std::string("writing the terminal output failed: ") + std::strerror(errno));
    if (n == 0) throw CliError::io("writing the terminal output failed: no bytes written");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct ReaderState {
  bool decided = false;  // the wait is over: messages are no longer acted on
};

// One server message handled; the session's end when it ends it. The reader
// queues through the main flow's access to the queue but holds no handle of
// its own: it outlives the wait, to take the daemon's answer to our Close.
std::optional<Outcome> handle_text(OutboundQueue& queue, std::string_view text) {
  const auto message = decode_terminal_message(text);
  switch (message.value.index()) {
    case 0: write_console(STDOUT_FILENO, decode_terminal_payload(std::get<0>(message.value).data)); return std::nullopt;
    case 1: write_console(STDERR_FILENO, decode_terminal_payload(std::get<1>(message.value).data)); return std::nullopt;
    case 2: {
      Sender::queue_close(queue);
      const std::int64_t code = std::get<2>(message.value).code;
      const bool fits = code >= std::numeric_limits<std::int32_t>::min() && code <= std::numeric_limits<std::int32_t>::max();
      return TerminalSessionEnd{fits ? static_cast<int>(code) : 1};
    }
    default: {
      const auto& failure = std::get<3>(message.value);
      return CliError::stream_error(failure.code, failure.message);
    }
  }
}

asio::awaitable<Outcome> read_server(Socket& socket, std::shared_ptr<OutboundQueue> queue,
                                     std::shared_ptr<ReaderState> state) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    auto [ec, read] = co_await socket.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)read;
    if (ec == websocket::error::closed || ec == asio::error::eof) co_return TerminalSessionEnd{};
    if (ec) {
      if (!state->decided) Sender::queue_close(*queue);
      co_return CliError::other("terminal read failed: " + ec.message());
    }
    if (state->decided) continue;
    std::optional<Outcome> end;
    try {
      if (!socket.got_text()) throw CliError::other("binary websocket frames are not supported");
      end = handle_text(*queue, beast::buffers_to_string(buffer.data()));
    } catch (const CliError& e) {
      end = e;
    }
    if (!end) continue;
    if (outcome_error(*end)) Sender::queue_close(*queue);
    co_return std::move(*end);
  }
}

// ---- The session ---------------------------------------------------------------

// The result of a task that was stopped: its outcome, or the failure of its
// end when it was cancelled or ended abnormally.
Outcome slot_outcome(const TaskSlot& slot) {
  return slot.result ? *slot.result : Outcome(CliError::other(slot.name + " task failed: not finished"));
}

// The signals are listened to by the caller from before raw mode until the
// console is restored, so none of them can end the process in between.
asio::awaitable<TerminalSessionEnd> run_connected(Socket& socket, asio::signal_set& signals) {
  auto executor = co_await asio::this_coro::executor;
  auto queue = std::make_shared<OutboundQueue>(executor);
  auto main_sender = std::make_unique<Sender>(queue);
  auto finish = std::make_shared<Finish>(executor);
  auto make_slot = [](std::string name) {
    auto slot = std::make_shared<TaskSlot>();
    slot->name = std::move(name);
    return slot;
  };
  auto writer = make_slot("terminal writer");
  auto input = make_slot("stdin forwarding");
  auto resize = make_slot("terminal resize polling");
  auto reader = make_slot("terminal reader");
  auto interrupt = make_slot("interrupt");
  auto reader_state = std::make_shared<ReaderState>();

  spawn_task(executor, finish, writer, [](Socket& s, std::shared_ptr<OutboundQueue> q) -> asio::awaitable<Outcome> {
    co_await run_writer(s, std::move(q));
    co_return TerminalSessionEnd{};
  }(socket, queue));
  spawn_task(executor, finish, input, forward_stdin(queue));
  spawn_task(executor, finish, resize, poll_resize(queue));
  spawn_task(executor, finish, reader, read_server(socket, queue, reader_state));
  spawn_task(executor, finish, interrupt, wait_for_interrupt(signals, queue));

  // The four-way wait: the reader, the interrupt, and the two tasks; the
  // first to finish decides.
  const std::shared_ptr<TaskSlot> contenders[] = {reader, interrupt, input, resize};
  // Each condition is named before its wait: a closure converted inside
  // co_await is a temporary GCC 12 destroys twice.
  const std::function<bool()> one_ended = [&] {
    for (const auto& c : contenders) {
      if (c->result) return true;
    }
    return false;
  };
  co_await wait_for(finish, one_ended);
  std::shared_ptr<TaskSlot> first;
  for (const auto& c : contenders) {
    if (c->result && (!first || c->order < first->order)) first = c;
  }
  reader_state->decided = true;
  Outcome outcome = *first->result;
  if ((first == input || first == resize) && outcome_error(outcome)) main_sender->queue_close();

  // Shutdown: our handle first, then the tasks; the writer sends what is
  // queued and stops once every handle is gone.
  main_sender.reset();
  input->cancel.emit(asio::cancellation_type::terminal);
  resize->cancel.emit(asio::cancellation_type::terminal);
  const std::function<bool()> input_and_resize_ended = [&] {
    return input->result.has_value() && resize->result.has_value();
  };
  co_await wait_for(finish, input_and_resize_ended);
  interrupt->cancel.emit(asio::cancellation_type::terminal);
  boost::system::error_code ignored;
  signals.cancel(ignored);
  const std::function<bool()> interrupt_and_writer_ended = [&] {
    return interrupt->result.has_value() && writer->result.has_value();
  };
  co_await wait_for(finish, interrupt_and_writer_ended);
  const Outcome written = slot_outcome(*writer);
  // A reader still waiting for the daemon's answer to our Close is let go.
  if (!reader->result) {
    socket.next_layer().close(ignored);
    const std::function<bool()> reader_ended = [&] { return reader->result.has_value(); };
    co_await wait_for(finish, reader_ended);
  }

  if (const CliError* error = outcome_error(outcome)) throw *error;
  if (const CliError* error = outcome_error(written)) throw *error;
  co_return std::get<TerminalSessionEnd>(outcome);
}

}  // namespace

asio::awaitable<TerminalSessionEnd> run_cli_terminal(TerminalArgs args) {
  if (!stdio_is_tty()) throw CliError::terminal_requires_tty();
  const auto discovery = read_daemon_discovery();
  const platform::ConsoleSize size = current_size();
  const std::string url = terminal_session_url(discovery.port, args.container, args.shell, args.user, size.cols,
                                               size.rows);
  const std::string origin = "ws://127.0.0.1:" + std::to_string(discovery.port);
  const HttpRequest request = daemon_request(discovery, "GET", url.substr(origin.size()), args.host);

  auto executor = co_await asio::this_coro::executor;
  Socket socket(executor);
  co_await connect_terminal_socket(socket, request);

  asio::signal_set signals(executor, SIGINT, SIGTERM, SIGHUP);
  std::optional<platform::RawConsole> raw;
  try {
    raw.emplace(STDIN_FILENO);
  } catch (const std::system_error& e) {
    // Dropped without a Close: the session never started.
    throw CliError::io(e.what());
  }
  auto session = run_connected(socket, signals);
  const TerminalSessionEnd end = co_await std::move(session);
  boost::system::error_code ignored;
  socket.next_layer().close(ignored);
  raw.reset();
  co_return end;
}

}  // namespace tidewharf::cli::stream
