#pragma once

// The secret parts of channel URLs, kept outside the database: one JSON
// object from channel id to secret in "secrets/notification-channels.json"
// of the data folder, each value sealed with the data folder's key. The file
// is replaced whole on every change (0600, its folder 0700), so a crash
// leaves the old store or the new one. Nothing is kept in memory.

#include <filesystem>
#include <optional>
#include <string>

#include "core/notifier/notifier_error.hpp"

namespace tidewharf::core::notifier {

inline constexpr const char* kSecretStoreDisableEnv = "TIDEWHARF_NOTIFICATION_SECRET_STORE";

std::filesystem::path notification_secret_store_path(const std::filesystem::path& data_dir);

class NotificationSecretStore {
 public:
  // `data_dir` holds the sealing key; `path` the store file.
  NotificationSecretStore(std::filesystem::path data_dir, std::filesystem::path path);
  explicit NotificationSecretStore(const std::filesystem::path& data_dir);

  // Throw SecretStoreError; a disabled store refuses get and put, and
  // delete succeeds without touching the file.
  std::optional<std::string> get(const std::string& id) const;
  void put(const std::string& id, const std::string& secret) const;
  void remove(const std::string& id) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path data_dir_;
  std::filesystem::path path_;
};

// Whether the environment turns the store off ("disabled", any case).
bool secret_store_disabled();

}  // namespace tidewharf::core::notifier
