#include "forward/target_turns.hpp"

#include <utility>

namespace tidewharf::forward {

core::async::AsyncMutex& TargetTurns::turn(const std::string& key) {
  std::lock_guard lock(mutex_);
  return turns_[key];
}

boost::asio::awaitable<core::async::LockGuard> TargetTurns::take(const std::string& key) {
  auto taking = turn(key).lock();
  co_return co_await std::move(taking);
}

}  // namespace tidewharf::forward
