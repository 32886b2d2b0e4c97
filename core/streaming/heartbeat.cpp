/*
 * Paces the heartbeats of a run until its cancel flag is set. run_heartbeats races the flag
 * against one tick at a time and calls the offer when the tick wins. The steady ticker sleeps
 * until an absolute due time and asks next_tick_due for the following one, so small delays do not
 * add up over a long run.
 */
#include "core/streaming/heartbeat.hpp"

#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::streaming {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kLateTick = std::chrono::milliseconds(5);

class SteadyTicker final : public HeartbeatTicker {
 public:
  SteadyTicker(const asio::any_io_executor& executor, std::chrono::nanoseconds period)
      : timer_(executor), period_(period), due_(Clock::now() + period) {}

  asio::awaitable<void> tick() override {
    timer_.expires_at(due_);
    auto [ec] = co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;  // cancelled: the same tick stays due
    due_ = next_tick_due(due_, Clock::now(), period_);
  }

 private:
  asio::steady_timer timer_;
  std::chrono::nanoseconds period_;
  Clock::time_point due_;
};

}  // namespace

std::unique_ptr<HeartbeatTicker> steady_heartbeat_ticker(const asio::any_io_executor& executor,
                                                         std::chrono::nanoseconds period) {
  return std::make_unique<SteadyTicker>(executor, period);
}

Clock::time_point next_tick_due(Clock::time_point due, Clock::time_point observed, std::chrono::nanoseconds period) {
  // With a period of 1000 ms and a tick due at 5000 ms, one seen at 5003 gives 6000 and keeps the
  // beat, while one seen at 5400 gives 6400.
  const auto next = observed > due + kLateTick ? observed : due;
  return next + std::chrono::duration_cast<Clock::duration>(period);
}

asio::awaitable<void> run_heartbeats(CancelFlag& cancel, HeartbeatTicker& ticker, std::function<void()> offer) {
  using namespace asio::experimental::awaitable_operators;
  while (!cancel.is_set()) {
    // Whichever side finishes first cancels the other, so no wait is left over when the next round
    // starts.
    auto either = cancel.changed() || ticker.tick();
    const std::variant<std::monostate, std::monostate> woke = co_await std::move(either);
    // A cancellation seen together with a tick wins: nothing more is queued.
    if (cancel.is_set()) break;
    if (woke.index() == 1) offer();
  }
}

}  // namespace tidewharf::core::streaming
