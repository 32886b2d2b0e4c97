#pragma once

// The streaming runner: runs a producer (an asynchronous source of items
// that ends by itself or with an error) in tasks of its own and hands the
// reader an event stream with heartbeats, counts of what a slow reader
// made it discard, and cancellation.
//
//   auto [stop, cancel] = make_cancel_signal(executor);
//   auto events = run_stream_task(executor, std::move(producer), {}, std::move(cancel));
//   while (auto event = co_await events.next()) { ... }   // until End/Error or none
//   // then fire or drop `stop`
//
// A producer is any movable object with
//   boost::asio::awaitable<std::optional<StreamResult<T, E>>> next();
// (none: the operation finished). Its waits must honour cancellation: a
// cancelled run abandons the wait in flight. An exception thrown by next()
// ends the run like an error (ProducerFailure<E> converts it). A producer
// may also have `bool ready() const`, true when next() will answer without
// waiting: the pump then takes that element without racing it against the
// cancel flag (which it has just checked), the cost of a fast stream. Or,
// cheaper still, `try_next()`, the element (in an optional) when one is
// there at once and none otherwise, taken without a wait.
//
// Each run owns three tasks on one strand: the producer pump, the heartbeat
// task and the cancel relay. By default the pump never waits for the reader
// except to queue the final End or Error, which are never discarded; items
// that find the channel full are counted and reported as one Dropped event
// before the reader's next message (a heartbeat that finds it full is let
// go uncounted: no line was lost). A run with a room wait
// (see StreamRunnerOptions) holds an item back while its reader keeps
// taking messages, and discards only once the reader has stalled. A
// cancelled run yields neither End nor Error, nor anything still queued when
// the stop came. The heartbeat task runs until
// the cancel signal completes, even after End: fire or drop the signal when
// done reading.

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/await_on.hpp"
#include "core/async/spawn.hpp"
#include "core/streaming/cancel_flag.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/heartbeat.hpp"
#include "core/streaming/stream_event.hpp"

namespace tidewharf::core::streaming {

// What every stream of the system uses.
inline constexpr std::uint64_t kStreamCapacity = 256;
inline constexpr std::chrono::nanoseconds kHeartbeatInterval = std::chrono::seconds(15);

struct StreamRunnerOptions {
  // Messages the channel holds; at least 1.
  std::uint64_t capacity = kStreamCapacity;
  // Heartbeat period; not zero. The first heartbeat comes one period after start.
  std::chrono::nanoseconds heartbeat_interval = kHeartbeatInterval;
  // Empty: the steady clock.
  HeartbeatClock heartbeat_clock;
  // How long an item may wait for room in a full channel. Zero: it never
  // waits and is discarded at once. Otherwise a producer whose items come
  // faster than a reader that keeps reading is held back instead of losing
  // them (a source that can wait, such as a followed log, loses nothing);
  // an item still without room after this long is discarded, the reader
  // counts as stalled, and from then on items find no wait until the reader
  // takes its next message. Heartbeats never wait.
  std::chrono::nanoseconds room_wait = std::chrono::nanoseconds::zero();
};

namespace detail {

// A message of the run's channel. The first alternative (a heartbeat) keeps
// it default-constructible whatever T is, as the channel needs.
template <class T, class E>
using RunnerMessage = std::variant<std::monostate, T, std::monostate, E>;
inline constexpr std::size_t kHeartbeatMessage = 0, kDataMessage = 1, kEndMessage = 2, kErrorMessage = 3;

template <class T, class E>
struct RunState {
  using Message = RunnerMessage<T, E>;
  using Channel = boost::asio::experimental::channel<void(boost::system::error_code, Message)>;

  RunState(boost::asio::strand<boost::asio::any_io_executor> s, std::uint64_t capacity,
           std::chrono::nanoseconds wait, CancelReceiver stop_signal)
      : strand(s),
        channel(s, static_cast<std::size_t>(capacity)),
        cancel(s),
        stop(std::move(stop_signal)),
        room_wait(wait),
        room_wakeup(s) {}

  // Whether the run was stopped before its producer finished: from then on
  // the reader is given nothing, not even what is already queued. The
  // signal itself is looked at too, so a stop counts at once, before the
  // cancel relay has had its turn on the strand. A stop after the last
  // message was queued (a signal tied to the producer's life fires then)
  // leaves the queue to be read to its end.
  bool stopped() const { return !last_queued && (cancel.is_set() || stop.fired()); }

  // The last sender gone closes the channel for the reader once it is empty.
  void release_sender() {
    if (--senders > 0) return;
    senders_gone = true;
    if (!channel.ready()) channel.close();
  }
  // The reader gone: every later send fails, and a pending one ends.
  void release_receiver() {
    channel.close();
    channel.cancel();
    wake_room_waiter();
  }
  // The reader took a message or went: an item waiting for room tries again.
  void wake_room_waiter() {
    if (room_waiting) room_wakeup.cancel();
  }

  boost::asio::strand<boost::asio::any_io_executor> strand;
  Channel channel;
  std::atomic<std::uint64_t> dropped{0};
  CancelFlag cancel;
  CancelReceiver stop;
  // Set once the pump has queued End or Error.
  bool last_queued = false;
  int senders = 2;
  bool senders_gone = false;
  const std::chrono::nanoseconds room_wait;
  // Set when an item's wait for room ran out; cleared when the reader
  // takes a message.
  bool reader_stalled = false;
  // What an item waiting for room waits on: cancelled by the reader, or
  // expiring at the end of the room wait.
  boost::asio::steady_timer room_wakeup;
  bool room_waiting = false;
  // The reader's side.
  std::optional<Message> held;
  bool done = false;
};

template <class P>
using ProducerResult = typename decltype(std::declval<P&>().next())::value_type::value_type;

template <class T, class E, class P>
boost::asio::awaitable<std::optional<StreamResult<T, E>>> next_of(P& producer) {
  try {
    auto produced = co_await producer.next();
    co_return produced;
  } catch (...) {
    co_return StreamResult<T, E>::fail(ProducerFailure<E>::from(std::current_exception()));
  }
}

// Offers an item that found the channel full (a refused try_send leaves
// the message untouched): when the run has a room wait and its reader has
// not stalled, it is queued as soon as the reader makes room, at most the
// room wait later. False: discarded (no room in time, the reader is gone,
// or the run was cancelled). The message stays here while it waits, so a
// cancelled or expired wait never leaves it behind in the channel.
template <class T, class E>
boost::asio::awaitable<bool> offer_item(std::shared_ptr<RunState<T, E>> s,
                                        RunnerMessage<T, E> message) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (s->room_wait <= std::chrono::nanoseconds::zero() || s->reader_stalled) co_return false;
  const auto deadline = std::chrono::steady_clock::now() + s->room_wait;
  while (s->channel.is_open()) {
    s->room_wakeup.expires_at(deadline);
    s->room_waiting = true;
    auto woke = co_await (s->cancel.changed() ||
                          s->room_wakeup.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    s->room_waiting = false;
    if (woke.index() == 0 || s->cancel.is_set()) co_return false;
    if (s->channel.try_send(boost::system::error_code{}, std::move(message))) co_return true;
    // The wait ran out (a wake by the reader is a cancelled wait).
    if (!std::get<0>(std::get<1>(woke))) {
      s->reader_stalled = true;
      co_return false;
    }
  }
  co_return false;
}

template <class P, class T, class E>
concept TakesAtOnce = requires(P& p) {
  { p.try_next() } -> std::same_as<std::optional<std::optional<StreamResult<T, E>>>>;
};

// The producer's next element (in an optional) when its try_next() has one
// at once; none when it must be waited for, or the producer has no
// try_next().
template <class T, class E, class P>
std::optional<std::optional<StreamResult<T, E>>> take_at_once(P& producer) {
  std::optional<std::optional<StreamResult<T, E>>> taken;
  if constexpr (TakesAtOnce<P, T, E>) {
    try {
      taken = producer.try_next();
    } catch (...) {
      taken.emplace(StreamResult<T, E>::fail(ProducerFailure<E>::from(std::current_exception())));
    }
  }
  return taken;
}

// The producer's next element, or none when the cancel flag was set first.
// The pump has tried take_at_once already.
template <class T, class E, class P>
boost::asio::awaitable<std::optional<std::optional<StreamResult<T, E>>>> next_unless_cancelled(
    std::shared_ptr<RunState<T, E>> s, P& producer) {
  using namespace boost::asio::experimental::awaitable_operators;
  if constexpr (!TakesAtOnce<P, T, E> && requires(const P& p) {
                  { p.ready() } -> std::convertible_to<bool>;
                }) {
    if (producer.ready()) {
      auto taken = co_await next_of<T, E>(producer);
      // Taking it may have given the cancel relay its turn.
      if (s->cancel.is_set()) co_return std::nullopt;
      co_return taken;
    }
  }
  auto either = s->cancel.changed() || next_of<T, E>(producer);
  auto woke = co_await std::move(either);
  // A cancellation seen together with an element wins: nothing more is queued.
  if (s->cancel.is_set() || woke.index() == 0) co_return std::nullopt;
  co_return std::move(std::get<1>(woke));
}

template <class T, class E, class P>
boost::asio::awaitable<void> pump(std::shared_ptr<RunState<T, E>> s, P producer) {
  using Message = RunnerMessage<T, E>;
  for (;;) {
    if (s->cancel.is_set()) break;
    // Taken at once when queued: a burst costs no hop to the run, nor a
    // coroutine, per element.
    auto woke = take_at_once<T, E>(producer);
    if (woke) {
      if (s->cancel.is_set()) continue;
    } else {
      woke = co_await next_unless_cancelled(s, producer);
      if (!woke) continue;
    }
    std::optional<StreamResult<T, E>>& produced = *woke;
    if (produced && produced->has_item()) {
      // Queued at once when there is room; only a full channel costs a wait.
      Message message(std::in_place_index<kDataMessage>, std::move(produced->item()));
      if (s->channel.try_send(boost::system::error_code{}, std::move(message))) continue;
      const bool queued = co_await offer_item(s, std::move(message));
      if (!queued && !s->cancel.is_set()) s->dropped.fetch_add(1);
      continue;
    }
    // The last message waits for room (not for the cancel flag); a closed
    // channel discards it.
    Message last = produced ? Message(std::in_place_index<kErrorMessage>, std::move(produced->error()))
                            : Message(std::in_place_index<kEndMessage>);
    auto [ec] = co_await s->channel.async_send(boost::system::error_code{}, std::move(last),
                                               boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!ec) s->last_queued = true;
    break;
  }
  s->release_sender();
}

template <class T, class E>
boost::asio::awaitable<void> heartbeats(std::shared_ptr<RunState<T, E>> s, std::unique_ptr<HeartbeatTicker> ticker) {
  try {
    // A heartbeat that finds the channel full is let go uncounted: the
    // reader has messages waiting already, and nothing of the stream was lost.
    co_await run_heartbeats(s->cancel, *ticker, [&s] {
      s->channel.try_send(boost::system::error_code{}, RunnerMessage<T, E>(std::in_place_index<kHeartbeatMessage>));
    });
  } catch (...) {
    s->release_sender();
    throw;
  }
  s->release_sender();
}

template <class T, class E>
boost::asio::awaitable<void> cancel_relay(std::shared_ptr<RunState<T, E>> s, CancelReceiver cancel) {
  co_await cancel.wait();
  s->cancel.set();
}

}  // namespace detail

// The reader's side of a run. Move-only; dropping it closes the channel for
// the run's tasks (the producer runs on; what it yields is counted as
// discarded) but does not cancel the run.
template <class T, class E>
class StreamEvents {
 public:
  using State = detail::RunState<T, E>;

  explicit StreamEvents(std::shared_ptr<State> state) : state_(std::move(state)) {}
  StreamEvents(StreamEvents&&) noexcept = default;
  StreamEvents& operator=(StreamEvents&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~StreamEvents() { release(); }

  // The next event, or none when no more will come: after End or Error, or
  // once a cancelled run's tasks have ended. Call from one coroutine at a
  // time; a cancelled wait throws and loses nothing.
  boost::asio::awaitable<std::optional<StreamEvent<T, E>>> next() {
    auto event = co_await async::await_on(state_->strand, poll(state_));
    co_return event;
  }

  // The next event as next() gives it, followed by those that are ready
  // without waiting, `max` at the most (at least 1) and none after End or
  // Error; empty when no more will come. One hop to the run for many
  // events, for a reader that writes them out together.
  boost::asio::awaitable<std::vector<StreamEvent<T, E>>> next_ready(std::size_t max) {
    auto events = co_await async::await_on(state_->strand, poll_ready(state_, max));
    co_return events;
  }

 private:
  void release() {
    if (!state_) return;
    auto strand = state_->strand;
    boost::asio::post(strand, [s = std::move(state_)] { s->release_receiver(); });
  }

  static StreamEvent<T, E> yield(State& s, typename State::Message message) {
    switch (message.index()) {
      case detail::kDataMessage: return StreamEvent<T, E>::data(std::move(std::get<detail::kDataMessage>(message)));
      case detail::kEndMessage: s.done = true; return StreamEvent<T, E>::end();
      case detail::kErrorMessage:
        s.done = true;
        return StreamEvent<T, E>::error(std::move(std::get<detail::kErrorMessage>(message)));
      default: return StreamEvent<T, E>::heartbeat();
    }
  }

  // The event of the held-back message: first the discards since it was
  // held, if any.
  static StreamEvent<T, E> release_held(State& s) {
    if (const std::uint64_t count = s.dropped.exchange(0)) return StreamEvent<T, E>::dropped(count);
    auto message = std::move(*s.held);
    s.held.reset();
    return yield(s, std::move(message));
  }

  // The event of a message just taken from the channel.
  static StreamEvent<T, E> received(State& s, typename State::Message message) {
    s.reader_stalled = false;
    s.wake_room_waiter();
    // Discards are reported just before the message taken after them.
    if (const std::uint64_t count = s.dropped.exchange(0)) {
      s.held = std::move(message);
      return StreamEvent<T, E>::dropped(count);
    }
    return yield(s, std::move(message));
  }

  // A stopped run ends for its reader at once.
  static bool ended(State& s) {
    if (!s.done && s.stopped()) s.done = true;
    return s.done;
  }

  static boost::asio::awaitable<std::optional<StreamEvent<T, E>>> poll(std::shared_ptr<State> s) {
    if (ended(*s)) co_return std::nullopt;
    if (s->held) co_return release_held(*s);
    if (s->senders_gone && !s->channel.ready()) {
      s->done = true;
      co_return std::nullopt;
    }
    auto [ec, message] = co_await s->channel.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec == boost::asio::experimental::channel_errc::channel_closed) {
      s->done = true;
      co_return std::nullopt;
    }
    if (ec) throw boost::system::system_error(ec);
    // The stop may have come while the reader waited.
    if (ended(*s)) co_return std::nullopt;
    co_return received(*s, std::move(message));
  }

  // The next event when one is there without waiting; none otherwise
  // (the channel's end included: the next poll() sees it).
  static std::optional<StreamEvent<T, E>> poll_now(State& s) {
    if (ended(s)) return std::nullopt;
    if (s.held) return release_held(s);
    std::optional<typename State::Message> taken;
    s.channel.try_receive([&taken](boost::system::error_code ec, typename State::Message message) {
      if (!ec) taken = std::move(message);
    });
    if (!taken) return std::nullopt;
    return received(s, std::move(*taken));
  }

  static boost::asio::awaitable<std::vector<StreamEvent<T, E>>> poll_ready(std::shared_ptr<State> s,
                                                                           std::size_t max) {
    std::vector<StreamEvent<T, E>> events;
    auto first = co_await poll(s);
    if (!first) co_return events;
    events.push_back(std::move(*first));
    while (events.size() < max && !events.back().terminal()) {
      auto more = poll_now(*s);
      if (!more) break;
      events.push_back(std::move(*more));
    }
    co_return events;
  }

  std::shared_ptr<State> state_;
};

// Starts a run on `executor` and returns its event stream at once. Throws
// std::invalid_argument for a zero capacity or heartbeat interval. A signal
// that has completed already stops the run before the producer is polled.
template <class P, class R = detail::ProducerResult<P>>
StreamEvents<typename R::item_type, typename R::error_type> run_stream_task(const boost::asio::any_io_executor& executor,
                                                                            P producer, StreamRunnerOptions options,
                                                                            CancelReceiver cancel) {
  using T = typename R::item_type;
  using E = typename R::error_type;
  if (options.capacity == 0) throw std::invalid_argument("stream capacity must be at least 1");
  if (options.heartbeat_interval <= std::chrono::nanoseconds::zero()) {
    throw std::invalid_argument("stream heartbeat interval must not be zero");
  }
  auto strand = boost::asio::make_strand(executor);
  auto state = std::make_shared<detail::RunState<T, E>>(strand, options.capacity, options.room_wait, cancel);
  if (cancel.fired()) state->cancel.set();
  auto ticker = options.heartbeat_clock ? options.heartbeat_clock(strand, options.heartbeat_interval)
                                        : steady_heartbeat_ticker(strand, options.heartbeat_interval);
  async::spawn_logged(strand, detail::pump<T, E>(state, std::move(producer)), "stream producer pump");
  async::spawn_logged(strand, detail::heartbeats(state, std::move(ticker)), "stream heartbeat");
  async::spawn_logged(strand, detail::cancel_relay(state, std::move(cancel)), "stream cancel relay");
  return StreamEvents<T, E>(std::move(state));
}

}  // namespace tidewharf::core::streaming
