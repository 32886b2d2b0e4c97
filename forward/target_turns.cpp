#include "forward/target_turns.hpp"

namespace tidewharf::forward {

std::shared_ptr<core::async::AsyncMutex> TargetTurns::turn(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<core::async::AsyncMutex>& entry = turns_[key];
  if (!entry) entry = std::make_shared<core::async::AsyncMutex>();
  return entry;
}

}  // namespace tidewharf::forward
