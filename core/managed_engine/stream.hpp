#pragma once

// The status stream of one machine engine: a status on every refresh tick
// (the first at once) and on every publication on the engine's status
// channel, consecutive equal statuses dropped. A producer for the streaming
// runner: wrap next() into its stream results.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/managed_engine/manager.hpp"
#include "core/managed_engine/records.hpp"
#include "core/managed_engine/status_channel.hpp"

namespace tidewharf::core::managed_engine {

// The refresh period the status command gives its stream.
inline constexpr std::chrono::seconds kStatusStreamPeriod{5};

// The refresh schedule of one stream. due() returns when the next tick is
// due and takes nothing, so a wait that loses a race or is cancelled loses
// no tick; take() then takes that tick.
class StatusTicker {
 public:
  virtual ~StatusTicker() = default;
  virtual boost::asio::awaitable<void> due() = 0;
  virtual void take() = 0;
};

// Makes the ticker of a stream from its executor and period; tests give
// one they drive by hand.
using StatusTickerFactory =
    std::function<std::unique_ptr<StatusTicker>(const boost::asio::any_io_executor&, std::chrono::nanoseconds)>;

// On the steady clock: the first tick at once, then one per period; ticks
// missed while nobody waited come at once, one per missed period, before
// the schedule goes on.
std::unique_ptr<StatusTicker> steady_status_ticker(const boost::asio::any_io_executor& executor,
                                                   std::chrono::nanoseconds period);

class ManagedEngineStatusStream {
 public:
  // `subscription`: taken when the stream is built, so what was published
  // before counts as seen. The stream does not keep the manager alive. Its
  // clock is made on the executor of the first next(): destroy the stream
  // before that executor's context.
  ManagedEngineStatusStream(const std::shared_ptr<ManagedEngineManager>& manager, StatusSubscription subscription,
                            std::chrono::nanoseconds period, StatusTickerFactory clock = {});

  // The next status that differs from the last one given (the first always
  // differs); none once the manager (the status publisher) is gone. Either
  // source may win when both are ready. Dropping a waiting call cancels it.
  boost::asio::awaitable<std::optional<ManagedEngineStatus>> next();

 private:
  std::weak_ptr<ManagedEngineManager> manager_;
  StatusSubscription subscription_;
  std::chrono::nanoseconds period_;
  StatusTickerFactory clock_;
  std::unique_ptr<StatusTicker> ticker_;
  std::optional<ManagedEngineStatus> last_;
  std::minstd_rand coin_;
};

// `stream_managed_engine_status`.
ManagedEngineStatusStream stream_managed_engine_status(const std::shared_ptr<ManagedEngineManager>& manager,
                                                       StatusSubscription subscription,
                                                       std::chrono::nanoseconds period, StatusTickerFactory clock = {});

}  // namespace tidewharf::core::managed_engine
