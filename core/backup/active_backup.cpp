/*
 * Keeps a locked set of running backups. Registering inserts the pair or throws, and the returned
 * guard erases it again on release or destruction, so a failed backup frees its slot as the stack
 * unwinds.
 */
#include "core/backup/active_backup.hpp"

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::backup {

ActiveBackupGuard ActiveBackupRegistry::register_backup(const std::string& host_key, const std::string& container_id) {
  {
    std::lock_guard lock(mutex_);
    if (!running_.emplace(host_key, container_id).second) {
      throw error::CoreApiError::invalid_param("backup already running for container " + container_id + " on host " +
                                               host_key);
    }
  }
  // The guard's share of the registry keeps the mutex and the set alive until the pair is erased.
  return ActiveBackupGuard({host_key, container_id}, shared_from_this());
}

bool ActiveBackupRegistry::contains(const std::string& host_key, const std::string& container_id) const {
  std::lock_guard lock(mutex_);
  return running_.count({host_key, container_id}) > 0;
}

void ActiveBackupGuard::release() {
  // A moved-from guard still has an engaged key_ but a null registry_, so its destructor stops
  // here.
  if (!key_ || !registry_) return;
  auto key = std::move(*key_);
  key_.reset();
  std::lock_guard lock(registry_->mutex_);
  registry_->running_.erase(key);
}

}  // namespace tidewharf::core::backup
