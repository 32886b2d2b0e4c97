#include "core/async/failure_of.hpp"

namespace tidewharf::core::async {

boost::asio::awaitable<std::exception_ptr> failure_of(boost::asio::awaitable<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

}  // namespace tidewharf::core::async
