#pragma once

#include <exception>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

// Runs the task to its end and gives back its failure, none when it
// succeeded. A race of awaitables (`||`) ends early only on a success: a
// branch that fails would leave the race waiting for the other, so a
// branch whose failure must end the race is raced through this.
boost::asio::awaitable<std::exception_ptr> failure_of(boost::asio::awaitable<void> task);

// The same for a race whose result is not looked at: the failure is kept
// in `failure`, which outlives the race, for after it.
boost::asio::awaitable<void> keep_failure(boost::asio::awaitable<void> task, std::exception_ptr& failure);

// Whether the failure is the end of an awaited operation by cancellation
// (operation_aborted): a task's stop, or a race that ended it. False for
// none.
bool is_cancellation(const std::exception_ptr& failure);

}  // namespace tidewharf::core::async
