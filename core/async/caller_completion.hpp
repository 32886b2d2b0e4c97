#pragma once

// The completion of work that runs on another thread than its caller's (a
// blocking pool's, a thread of its own, the database worker's): made on the
// caller's side as the work is handed over, it keeps the caller's executor
// from running out of work and counts the work in flight
// (work_in_flight.hpp) until the result has been posted to that executor.
// The thread that ran the work touches and drops the caller's executor only
// before the count goes down, so an exit that waits for the count never
// lets an executor go under it.

#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "core/async/work_in_flight.hpp"

namespace tidewharf::core::async {

template <class Handler>
class CallerCompletion {
 public:
  explicit CallerCompletion(Handler handler)
      : work_(std::in_place, boost::asio::make_work_guard(handler)), handler_(std::in_place, std::move(handler)) {}

  // Once, on the work's thread: the handler is posted with `args` to the
  // caller's executor, where its cancellation slot is cleared (with what it
  // holds) before it runs. Then every copy of the executor this object
  // holds goes, and the count last: the exit may destroy the executor (a
  // strand of the task pool, say) as soon as the count falls.
  template <class... Args>
  void complete(Args... args) {
    post_to_caller(std::move(args)...);
    // The guard keeps a copy of the executor even once reset: only
    // destroying it lets that copy go.
    work_.reset();
    in_flight_.reset();
  }

 private:
  // A function of its own so that its copy of the executor, and the
  // handler's, have gone by the time it returns.
  template <class... Args>
  void post_to_caller(Args... args) {
    auto executor = work_->get_executor();
    boost::asio::post(executor, [handler = std::move(*handler_), ... args = std::move(args)]() mutable {
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(args)...);
    });
    handler_.reset();
  }

  // Declared first: counted before anything else, let go last.
  std::optional<WorkInFlight> in_flight_{std::in_place};
  std::optional<boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>>> work_;
  std::optional<Handler> handler_;
};

}  // namespace tidewharf::core::async
