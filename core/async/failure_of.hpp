#pragma once

#include <exception>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

// Runs the task to its end and gives back its failure, none when it
// succeeded. A race of awaitables (`||`) ends early only on a success: a
// branch that fails would leave the race waiting for the other, so a
// branch whose failure must end the race is raced through this.
boost::asio::awaitable<std::exception_ptr> failure_of(boost::asio::awaitable<void> task);

}  // namespace tidewharf::core::async
