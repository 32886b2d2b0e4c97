#pragma once

// The backups running in one process, by (host key, container id): the
// same container on the same host is never backed up twice at once.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tidewharf::core::backup {

class ActiveBackupRegistry;
using ActiveBackupRegistryHandle = std::shared_ptr<ActiveBackupRegistry>;

class ActiveBackupGuard {
 public:
  ActiveBackupGuard(std::pair<std::string, std::string> key, ActiveBackupRegistryHandle registry)
      : key_(std::move(key)), registry_(std::move(registry)) {}
  ActiveBackupGuard(ActiveBackupGuard&&) noexcept = default;
  ActiveBackupGuard& operator=(ActiveBackupGuard&&) = delete;
  ~ActiveBackupGuard() { release(); }
  // Removes the pair once; later calls do nothing.
  void release();

 private:
  std::optional<std::pair<std::string, std::string>> key_;
  ActiveBackupRegistryHandle registry_;
};

class ActiveBackupRegistry : public std::enable_shared_from_this<ActiveBackupRegistry> {
 public:
  // InvalidParam "backup already running for container {id} on host {key}".
  ActiveBackupGuard register_backup(const std::string& host_key, const std::string& container_id);
  bool contains(const std::string& host_key, const std::string& container_id) const;

 private:
  friend class ActiveBackupGuard;
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, std::string>> running_;
};

inline ActiveBackupRegistryHandle make_active_backup_registry() { return std::make_shared<ActiveBackupRegistry>(); }

}  // namespace tidewharf::core::backup
