#include "core/terminal/session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <mutex>
#include <random>
#include <system_error>
#include <variant>

#include "core/async/failure_of.hpp"
#include "core/async/spawn.hpp"
#include "json/error.hpp"
#include "platform/base64.hpp"

namespace tidewharf::core::terminal {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using websocket::Frame;
using websocket::FrameSocket;
using ErrorCode = boost::system::error_code;

// One item of the outbound queue.
struct TerminalSessionEvent {
  enum class Kind { Message, Close, Fail };
  Kind kind = Kind::Close;
  std::optional<ipc::TerminalServerMessage> message;
  TerminalSessionError error;
};
// A timer ticked: the driver looks at its tick counts.
struct Wake {};
// Both pumps have finished; nothing follows.
struct QueueEnd {};
using QueueItem = std::variant<TerminalSessionEvent, Wake, QueueEnd>;
using Queue = asio::experimental::concurrent_channel<void(ErrorCode, QueueItem)>;
using Done = asio::experimental::concurrent_channel<void(ErrorCode)>;

TerminalSessionEvent message_event(ipc::TerminalServerMessage message) {
  return {TerminalSessionEvent::Kind::Message, std::move(message), {}};
}
TerminalSessionEvent close_event() { return {TerminalSessionEvent::Kind::Close, std::nullopt, {}}; }
TerminalSessionEvent fail_event(TerminalSessionError error) {
  return {TerminalSessionEvent::Kind::Fail, std::nullopt, std::move(error)};
}

// What the driver and the two pumps share.
struct SessionState {
  SessionState(const asio::any_io_executor& executor, std::size_t capacity)
      // Room for one wake-up and the end beside the events.
      : queue(executor, capacity + 2) {}

  std::atomic<bool> closed{false};
  std::mutex seen_mutex;
  Clock::time_point last_seen = Clock::now();
  Queue queue;
  std::atomic<int> live_pumps{2};
  std::atomic<bool> wake_pending{false};
  std::atomic<int> heartbeats{0};
  std::atomic<int> liveness_ticks{0};

  void close() { closed.exchange(true); }
  bool is_closed() const { return closed.load(); }
  void touch() {
    std::lock_guard lock(seen_mutex);
    last_seen = Clock::now();
  }
  Clock::duration silence() {
    std::lock_guard lock(seen_mutex);
    return Clock::now() - last_seen;
  }
  // A driver waiting on an empty queue wakes up; a full queue needs no
  // wake-up, the driver looks at the ticks before it waits again.
  void wake() {
    if (wake_pending.exchange(true)) return;
    if (!queue.try_send(ErrorCode{}, QueueItem{Wake{}})) wake_pending = false;
  }
};

// Queues one event, waiting while the queue is full; false once the driver
// is gone.
asio::awaitable<bool> enqueue(SessionState& state, TerminalSessionEvent event) {
  auto sent = state.queue.async_send(ErrorCode{}, QueueItem{std::move(event)}, asio::as_tuple(asio::use_awaitable));
  auto [ec] = co_await std::move(sent);
  co_return !ec;
}

// The operation's result, or none when `limit` passed first (the operation
// is then cancelled).
template <class T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> operation, Clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto expired = timer.async_wait(asio::use_awaitable);
  auto raced = co_await (std::move(operation) || std::move(expired));
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(raced));
}

// False when `limit` passed first; the operation's failure is rethrown.
asio::awaitable<bool> within(asio::awaitable<void> operation, Clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto expired = timer.async_wait(asio::use_awaitable);
  // A failing operation must not wait for the time limit.
  auto guarded = async::failure_of(std::move(operation));
  auto raced = co_await (std::move(guarded) || std::move(expired));
  if (raced.index() == 1) co_return false;
  if (std::exception_ptr failure = std::get<0>(raced)) std::rethrow_exception(failure);
  co_return true;
}

asio::awaitable<std::optional<TerminalSessionError>> send_frame_with_timeout(asio::awaitable<ErrorCode> send,
                                                                             Clock::duration limit) {
  auto timed = within(std::move(send), limit);
  std::optional<ErrorCode> sent = co_await std::move(timed);
  if (!sent) co_return session_liveness_timeout_error();
  if (*sent) co_return session_io_error(sent->message());
  co_return std::nullopt;
}

// Best effort: neither a failure nor the time limit is reported.
asio::awaitable<void> close_socket_with_timeout(FrameSocket& socket, Clock::duration limit) {
  auto timed = within(socket.send_close(), limit);
  co_await std::move(timed);
}

// Stdin writes and resizes: an engine failure and the time limit as the
// session's errors.
asio::awaitable<std::optional<TerminalSessionError>> engine_step(asio::awaitable<void> step, Clock::duration limit) {
  try {
    auto timed = within(std::move(step), limit);
    if (!co_await std::move(timed)) co_return session_liveness_timeout_error();
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) throw;
    co_return session_io_error(e.what());
  } catch (const std::exception& e) {
    co_return session_io_error(e.what());
  }
  co_return std::nullopt;
}

asio::awaitable<void> write_input(ExecConnection& connection, std::string bytes) {
  if (!bytes.empty()) co_await connection.write_input(bytes);
  co_await connection.flush_input();
}

// One client message; a failure, or none.
asio::awaitable<std::optional<TerminalSessionError>> handle_text(const Frame& frame, const TerminalExecAttachment& exec,
                                                                 SessionState& state, Clock::duration limit,
                                                                 bool& close_requested) {
  ipc::TerminalClientMessage message;
  try {
    message = read_terminal_client_message(frame.data);
  } catch (const json::ReadError& e) {
    co_return session_io_error(e.what());
  }
  if (const auto* input = std::get_if<ipc::TerminalInput>(&message.value)) {
    std::string why;
    std::optional<std::string> bytes = platform::decode_base64(input->data, &why);
    if (!bytes) co_return session_io_error(why);
    auto step = write_input(*exec.connection, std::move(*bytes));
    auto timed = engine_step(std::move(step), limit);
    auto failure = co_await std::move(timed);
    co_return failure;
  }
  if (const auto* resize = std::get_if<ipc::TerminalResize>(&message.value)) {
    auto step = exec.engine->resize(exec.exec_id, resize->cols, resize->rows);
    auto timed = engine_step(std::move(step), limit);
    auto failure = co_await std::move(timed);
    co_return failure;
  }
  state.close();
  close_requested = true;
  co_return std::nullopt;
}

asio::awaitable<void> pump_terminal_input(std::shared_ptr<SessionState> state, std::shared_ptr<FrameSocket> socket,
                                          TerminalExecAttachment exec, Clock::duration limit) {
  while (true) {
    auto received = socket->receive();
    Frame frame = co_await std::move(received);
    if (frame.kind == Frame::Kind::End || frame.kind == Frame::Kind::Error) {
      state->close();
      auto queued = enqueue(*state, close_event());
      co_await std::move(queued);
      co_return;
    }
    state->touch();
    std::optional<TerminalSessionError> failure;
    bool close_requested = false;
    switch (frame.kind) {
      case Frame::Kind::Text: {
        auto handled = handle_text(frame, exec, *state, limit, close_requested);
        failure = co_await std::move(handled);
        break;
      }
      case Frame::Kind::Binary: failure = binary_frames_error(); break;
      case Frame::Kind::Close: state->close(); close_requested = true; break;
      default: break;  // pings are answered by the socket itself
    }
    if (failure) {
      state->close();
      auto queued = enqueue(*state, fail_event(std::move(*failure)));
      co_await std::move(queued);
      co_return;
    }
    if (close_requested || state->is_closed()) {
      auto queued = enqueue(*state, close_event());
      co_await std::move(queued);
      co_return;
    }
  }
}

asio::awaitable<void> pump_terminal_output(std::shared_ptr<SessionState> state, TerminalExecAttachment exec) {
  while (true) {
    std::optional<container::LogOutput> chunk;
    std::optional<std::string> engine_failure;
    try {
      auto next = exec.connection->next_output();
      chunk = co_await std::move(next);
    } catch (const boost::system::system_error& e) {
      if (e.code() == asio::error::operation_aborted) throw;
      engine_failure = e.what();
    } catch (const std::exception& e) {
      engine_failure = e.what();
    }
    if (engine_failure) {
      state->close();
      auto queued = enqueue(*state, fail_event(session_io_error(std::move(*engine_failure))));
      co_await std::move(queued);
      co_return;
    }
    if (!chunk) break;
    if (state->is_closed()) co_return;
    auto queued = enqueue(*state, message_event(chunk_to_server_message(*chunk)));
    if (!co_await std::move(queued)) {
      state->close();
      co_return;
    }
  }
  if (state->is_closed()) co_return;
  std::optional<std::int64_t> code;
  std::optional<std::string> inspect_failure;
  try {
    auto inspected = exec.engine->exit_code(exec.exec_id);
    code = co_await std::move(inspected);
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) throw;
    inspect_failure = e.what();
  } catch (const std::exception& e) {
    inspect_failure = e.what();
  }
  if (inspect_failure) {
    state->close();
    auto queued = enqueue(*state, fail_event(session_io_error(std::move(*inspect_failure))));
    co_await std::move(queued);
    co_return;
  }
  auto exit_queued = enqueue(*state, message_event(ipc::TerminalServerMessage{ipc::TerminalExit{code.value_or(0)}}));
  if (co_await std::move(exit_queued)) {
    state->close();
    auto queued = enqueue(*state, close_event());
    co_await std::move(queued);
  }
}

// A cancelled task ends with the cancellation; anything else is a fault
// worth a log line, though the session's outcome does not change.
void report_unless_cancelled(const char* name, std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) core::async::log_task_failure(name, failure);
  } catch (...) {
    core::async::log_task_failure(name, failure);
  }
}

// A task of the session's own, cancelled and awaited by abort_and_join()
// before the session ends: its cancellation slot lives in this object, so
// the task must be over before the object goes.
class SessionTask {
 public:
  SessionTask(const asio::any_io_executor& executor, asio::awaitable<void> task, const char* name)
      : done_(std::make_shared<Done>(executor, 1)) {
    asio::co_spawn(executor, std::move(task),
                   asio::bind_cancellation_slot(signal_.slot(), [done = done_, name](std::exception_ptr failure) {
                     report_unless_cancelled(name, failure);
                     done->try_send(ErrorCode{});
                   }));
  }

  // Cancels the task and waits until it has finished.
  asio::awaitable<void> abort_and_join() {
    signal_.emit(asio::cancellation_type::terminal);
    auto finished = done_->async_receive(asio::as_tuple(asio::use_awaitable));
    co_await std::move(finished);
  }

 private:
  asio::cancellation_signal signal_;
  std::shared_ptr<Done> done_;
};

// A pump; the last one to finish ends the queue behind its own events.
asio::awaitable<void> counted_pump(std::shared_ptr<SessionState> state, asio::awaitable<void> pump) {
  co_await std::move(pump);
  if (state->live_pumps.fetch_sub(1) == 1) {
    auto sent = state->queue.async_send(ErrorCode{}, QueueItem{QueueEnd{}}, asio::as_tuple(asio::use_awaitable));
    co_await std::move(sent);
  }
}

// Counts a tick every `interval`, the first one interval after the start;
// late ticks come at once, one after the other.
asio::awaitable<void> tick(std::shared_ptr<SessionState> state, std::atomic<int>& ticks, Clock::time_point start,
                           Clock::duration interval) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  Clock::time_point next = start + interval;
  while (true) {
    timer.expires_at(next);
    auto waited = timer.async_wait(asio::use_awaitable);
    co_await std::move(waited);
    next += interval;
    ++ticks;
    state->wake();
  }
}

class Driver {
 public:
  Driver(SessionState& state, FrameSocket& socket, const TerminalSessionConfig& config)
      : state_(state), socket_(socket), config_(config), random_(std::random_device{}()) {}

  asio::awaitable<std::optional<TerminalSessionError>> run() {
    while (true) {
      take_ready();
      const bool heartbeat = state_.heartbeats.load() > 0;
      const bool liveness = state_.liveness_ticks.load() > 0;
      if (!held_ && !heartbeat && !liveness) {
        auto received = state_.queue.async_receive(asio::as_tuple(asio::use_awaitable));
        auto [ec, item] = co_await std::move(received);
        if (ec) co_return session_io_error(ec.message());
        if (std::holds_alternative<Wake>(item)) {
          state_.wake_pending = false;
        } else {
          held_ = std::move(item);
        }
        continue;
      }
      // No source has priority: among the ready ones, one at random.
      std::array<int, 3> ready{};
      std::size_t count = 0;
      if (held_) ready[count++] = 0;
      if (heartbeat) ready[count++] = 1;
      if (liveness) ready[count++] = 2;
      const int pick = ready[random_() % count];
      if (pick == 0) {
        QueueItem item = std::move(*held_);
        held_.reset();
        if (std::holds_alternative<QueueEnd>(item)) {
          co_await close_socket_with_timeout(socket_, config_.liveness_timeout);
          co_return std::nullopt;
        }
        auto handled = handle(std::get<TerminalSessionEvent>(std::move(item)));
        auto outcome = co_await std::move(handled);
        if (outcome) co_return *outcome;
      } else if (pick == 1) {
        --state_.heartbeats;
        if (state_.is_closed() && !take_ready()) {
          co_await close_socket_with_timeout(socket_, config_.liveness_timeout);
          co_return std::nullopt;
        }
        auto sent = send_frame_with_timeout(socket_.send_ping(), config_.liveness_timeout);
        if (auto failure = co_await std::move(sent)) co_return failure;
      } else {
        --state_.liveness_ticks;
        if (state_.silence() > config_.liveness_timeout) {
          TerminalSessionError failure = session_liveness_timeout_error();
          co_await tell_failure(failure);
          co_return failure;
        }
      }
    }
  }

 private:
  // An item already waiting in the queue is taken into held_; true when
  // one is held.
  bool take_ready() {
    while (!held_) {
      std::optional<QueueItem> got;
      const bool taken = state_.queue.try_receive([&](ErrorCode ec, QueueItem item) {
        if (!ec) got = std::move(item);
      });
      if (!taken || !got) return false;
      if (std::holds_alternative<Wake>(*got)) {
        state_.wake_pending = false;
        continue;
      }
      held_ = std::move(got);
    }
    return true;
  }

  // None to go on, else the session's outcome (an empty error: success).
  asio::awaitable<std::optional<std::optional<TerminalSessionError>>> handle(TerminalSessionEvent event) {
    switch (event.kind) {
      case TerminalSessionEvent::Kind::Message: {
        std::string text = json::to_text(*event.message);
        auto sent = send_frame_with_timeout(socket_.send_text(std::move(text)), config_.liveness_timeout);
        std::optional<TerminalSessionError> failure = co_await std::move(sent);
        if (failure) co_return std::optional<std::optional<TerminalSessionError>>(std::move(failure));
        co_return std::nullopt;
      }
      case TerminalSessionEvent::Kind::Close:
        state_.close();
        co_await close_socket_with_timeout(socket_, config_.liveness_timeout);
        co_return std::optional<std::optional<TerminalSessionError>>(std::optional<TerminalSessionError>());
      case TerminalSessionEvent::Kind::Fail:
        state_.close();
        co_await tell_failure(event.error);
        co_return std::optional<std::optional<TerminalSessionError>>(std::move(event.error));
    }
    co_return std::nullopt;
  }

  // The error message and the close frame, both best effort.
  asio::awaitable<void> tell_failure(const TerminalSessionError& failure) {
    std::string text = json::to_text(terminal_error_to_server_message(failure));
    auto sent = send_frame_with_timeout(socket_.send_text(std::move(text)), config_.liveness_timeout);
    co_await std::move(sent);
    co_await close_socket_with_timeout(socket_, config_.liveness_timeout);
  }

  SessionState& state_;
  FrameSocket& socket_;
  const TerminalSessionConfig& config_;
  std::minstd_rand random_;
  std::optional<QueueItem> held_;
};

}  // namespace

ipc::TerminalClientMessage read_terminal_client_message(std::string_view text) {
  return json::read_text<ipc::TerminalClientMessage>(text);
}

ipc::TerminalServerMessage chunk_to_server_message(const container::LogOutput& chunk) {
  ipc::TerminalOutput output{platform::encode_base64(chunk.bytes)};
  if (chunk.kind == container::LogOutput::Kind::Stderr) {
    return ipc::TerminalServerMessage{decltype(ipc::TerminalServerMessage::value)(std::in_place_index<1>, std::move(output))};
  }
  return ipc::TerminalServerMessage{decltype(ipc::TerminalServerMessage::value)(std::in_place_index<0>, std::move(output))};
}

asio::awaitable<std::optional<std::string>> run_terminal_socket_session(std::shared_ptr<FrameSocket> socket,
                                                                        TerminalExecAttachment attachment,
                                                                        TerminalSessionConfig config) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<SessionState>(executor, config.queue_capacity);
  const Clock::time_point start = Clock::now();
  state->last_seen = start;
  SessionTask output(executor, counted_pump(state, pump_terminal_output(state, attachment)), "terminal output pump");
  SessionTask input(executor,
                    counted_pump(state, pump_terminal_input(state, socket, attachment, config.liveness_timeout)),
                    "terminal input pump");
  SessionTask heartbeat(executor, tick(state, state->heartbeats, start, config.heartbeat_interval),
                        "terminal heartbeat");
  SessionTask liveness(executor, tick(state, state->liveness_ticks, start, config.heartbeat_interval),
                       "terminal liveness check");

  Driver driver(*state, *socket, config);
  std::optional<TerminalSessionError> outcome = co_await driver.run();

  co_await heartbeat.abort_and_join();
  co_await liveness.abort_and_join();
  // Pumps waiting to queue give up; what is queued is dropped.
  state->queue.close();
  state->close();
  co_await output.abort_and_join();
  co_await input.abort_and_join();
  socket.reset();
  attachment = {};
  if (outcome) co_return format_terminal_error(*outcome);
  co_return std::nullopt;
}

}  // namespace tidewharf::core::terminal
