/*
 * Turns the way a task ends into an exception pointer that can be kept and classified after the
 * await.
 */
#include "core/async/failure_of.hpp"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace tidewharf::core::async {

boost::asio::awaitable<std::exception_ptr> failure_of(boost::asio::awaitable<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

boost::asio::awaitable<void> keep_failure(boost::asio::awaitable<void> task, std::exception_ptr& failure) {
  auto running = failure_of(std::move(task));
  // Assigned on success too, so null then replaces whatever the caller's variable held before.
  failure = co_await std::move(running);
}

bool is_cancellation(const std::exception_ptr& failure) {
  // Rethrowing a null pointer is undefined, so success is answered before the try.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace tidewharf::core::async
