#pragma once

// The notification channels: the built-in system channel and the rows of
// notification_channels, whose URLs are stored redacted while their secrets
// live in the secret store. Every operation runs on the database worker
// thread and throws NotifierError.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/notifier/notifier_error.hpp"
#include "core/notifier/secret_store.hpp"
#include "ipc_types/notifier.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::notifier {

inline constexpr const char* kSystemChannelId = "system-default";

ipc::NotificationChannelRecord builtin_system_channel();

// Where one delivery goes: the desktop program, or a channel with its secret.
struct ChannelTarget {
  ipc::NotificationChannelRecord record;
  std::optional<std::string> secret;
};
struct SystemTarget {};
using NotificationTarget = std::variant<SystemTarget, ChannelTarget>;

// The built-in channel first, then the rows, newest first.
std::vector<ipc::NotificationChannelRecord> select_notification_channels(SQLite::Database& db);
std::optional<ipc::NotificationChannelRecord> get_notification_channel(SQLite::Database& db, const std::string& id);
// Creates (no id) or updates a channel; the row and the secret change as one.
ipc::NotificationChannelRecord upsert_notification_channel(SQLite::Database& db, const NotificationSecretStore& store,
                                                           const std::optional<std::string>& id,
                                                           const std::string& name, const std::string& url,
                                                           bool enabled);
void delete_notification_channel_row(SQLite::Database& db, const NotificationSecretStore& store, const std::string& id);
NotificationTarget resolve_notification_target(SQLite::Database& db, const NotificationSecretStore& store,
                                               const std::string& channel_id);

}  // namespace tidewharf::core::notifier
