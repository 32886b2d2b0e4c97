#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/streaming/cancel_flag.hpp"

namespace tidewharf::core::streaming {

// The heartbeat schedule of one stream run: each tick() returns when the next
// heartbeat is due. tick() must return early when its wait is cancelled.
class HeartbeatTicker {
 public:
  virtual ~HeartbeatTicker() = default;
  virtual boost::asio::awaitable<void> tick() = 0;
};

// Makes the ticker of one run from the run's executor and its interval.
// Tests substitute one they drive by hand.
using HeartbeatClock =
    std::function<std::unique_ptr<HeartbeatTicker>(const boost::asio::any_io_executor&, std::chrono::nanoseconds)>;

// Ticks every `period` on the steady clock, the first one period after it is
// made. A tick seen late does not bring a burst of make-up ticks.
std::unique_ptr<HeartbeatTicker> steady_heartbeat_ticker(const boost::asio::any_io_executor& executor,
                                                         std::chrono::nanoseconds period);

// When the tick after the one `due` at and seen at `observed` falls due: one
// period after `due`, or, when the tick was seen more than 5 ms late, one
// period after `observed` (missed ticks are not made up).
std::chrono::steady_clock::time_point next_tick_due(std::chrono::steady_clock::time_point due,
                                                    std::chrono::steady_clock::time_point observed,
                                                    std::chrono::nanoseconds period);

// The heartbeat loop of a run: on every tick `offer` offers one heartbeat,
// which a full or closed channel lets go. Ends only when the cancel flag is
// set, which it checks before every tick.
boost::asio::awaitable<void> run_heartbeats(CancelFlag& cancel, HeartbeatTicker& ticker, std::function<void()> offer);

}  // namespace tidewharf::core::streaming
