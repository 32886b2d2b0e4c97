/*
 * Merges two sources into one sequence of statuses: a clock whose ticks trigger a refresh, and a
 * subscription that reports publications. Each pass of the loop in next() races the two, turns the
 * winner into a candidate and returns it only if it differs from the last status returned. The
 * ticker, the subscription's seen version and that last status live on between calls, so the calls
 * on one stream must follow one another and not overlap.
 */
#include "core/managed_engine/stream.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::managed_engine {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

class SteadyStatusTicker final : public StatusTicker {
 public:
  // The first tick is due at the moment of construction, so the first due() finishes without a
  // wait.
  SteadyStatusTicker(const asio::any_io_executor& executor, std::chrono::nanoseconds period)
      : timer_(executor), period_(period), due_(std::chrono::steady_clock::now()) {}

  asio::awaitable<void> due() override {
    // The expiry comes from due_ on each call, so a wait cancelled by the race changes nothing:
    // the next call waits for the same instant, or finishes at once if it has passed.
    timer_.expires_at(due_);
    co_await timer_.async_wait(asio::use_awaitable);
  }
  // One period from when the tick was due, not from now: missed ticks follow
  // at once.
  void take() override { due_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period_); }

 private:
  asio::steady_timer timer_;
  std::chrono::nanoseconds period_;
  std::chrono::steady_clock::time_point due_;
};

}  // namespace

std::unique_ptr<StatusTicker> steady_status_ticker(const asio::any_io_executor& executor,
                                                   std::chrono::nanoseconds period) {
  return std::make_unique<SteadyStatusTicker>(executor, period);
}

ManagedEngineStatusStream::ManagedEngineStatusStream(const std::shared_ptr<ManagedEngineManager>& manager,
                                                     StatusSubscription subscription, std::chrono::nanoseconds period,
                                                     StatusTickerFactory clock)
    : manager_(manager),
      subscription_(std::move(subscription)),
      period_(period),
      clock_(clock ? std::move(clock) : StatusTickerFactory(&steady_status_ticker)),
      coin_(std::random_device{}()) {}

asio::awaitable<std::optional<ManagedEngineStatus>> ManagedEngineStatusStream::next() {
  // The executor is known only inside the coroutine, so the schedule starts with the first next(),
  // not when the stream is built.
  if (!ticker_) ticker_ = clock_(co_await asio::this_coro::executor, period_);
  for (;;) {
    // Either side may win when both are ready: the order is drawn each time.
    bool ticked = false;
    bool open = true;
    // The two branches mirror each other: the tick is index 0 in the first and index 1 in the
    // second. The bool from changed() is read only when that side won.
    if (coin_() % 2 == 0) {
      auto first = co_await (ticker_->due() || subscription_.changed());
      ticked = first.index() == 0;
      if (!ticked) open = std::get<1>(first);
    } else {
      auto first = co_await (subscription_.changed() || ticker_->due());
      ticked = first.index() == 1;
      if (!ticked) open = std::get<0>(first);
    }
    std::optional<ManagedEngineStatus> candidate;
    if (ticked) {
      // Taken before the refresh, so the refresh's duration does not shift the schedule: with a 5
      // s period and a 7 s refresh, the next tick is already due afterwards.
      ticker_->take();
      std::shared_ptr<ManagedEngineManager> manager = manager_.lock();
      if (manager) {
        candidate = co_await refresh_managed_engine_status(*manager);
      } else {
        // The publisher is gone, but what it published last and this
        // stream has not given yet still goes out before the end.
        candidate = subscription_.take_current();
        if (!candidate || (last_ && *last_ == *candidate)) co_return std::nullopt;
      }
    } else {
      if (!open) co_return std::nullopt;
      candidate = subscription_.take_current();
      if (!candidate) continue;
    }
    // An equal candidate restarts the race. last_ is set only just before a return, so the first
    // candidate passes.
    if (last_ && *last_ == *candidate) continue;
    last_ = clone_managed_engine_status(*candidate);
    co_return candidate;
  }
}

ManagedEngineStatusStream stream_managed_engine_status(const std::shared_ptr<ManagedEngineManager>& manager,
                                                       StatusSubscription subscription,
                                                       std::chrono::nanoseconds period, StatusTickerFactory clock) {
  return ManagedEngineStatusStream(manager, std::move(subscription), period, std::move(clock));
}

}  // namespace tidewharf::core::managed_engine
