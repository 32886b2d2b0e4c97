#include "core/notifier/channels.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "core/host_resolver/uuid.hpp"
#include "core/notifier/channel_url.hpp"
#include "json/record.hpp"
#include "platform/logging.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::notifier {
namespace {

constexpr const char* kChannelColumns = "SELECT id, name, kind, shoutrrr_url_redacted, enabled\n  FROM notification_channels\n";

bool has_placeholder(const ipc::NotificationChannelRecord& r) {
  return r.redacted_url && r.redacted_url->find(kSecretPlaceholder) != std::string::npos;
}

template <class F>
auto step(const char* context, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& e) {
    throw NotifierError::database(context, e.what());
  }
}

ipc::NotificationChannelRecord read_channel_row(SQLite::Statement& q) {
  ipc::NotificationChannelRecord r;
  const std::string kind = step("Failed to read notification channel kind", [&] { return q.getColumn(2).getString(); });
  try {
    r.kind = json::read_value<ipc::ChannelKind>(nlohmann::json(kind));
  } catch (const json::Error& e) {
    throw NotifierError::json(e.what());
  }
  r.id = step("Failed to read notification channel id", [&] { return q.getColumn(0).getString(); });
  r.name = step("Failed to read notification channel name", [&] { return q.getColumn(1).getString(); });
  step("Failed to read notification channel URL", [&] {
    if (!q.getColumn(3).isNull()) r.redacted_url = q.getColumn(3).getString();
  });
  r.enabled = step("Failed to read notification channel enabled flag", [&] { return q.getColumn(4).getInt64() != 0; });
  return r;
}

// A transaction rolled back unless committed.
class ChannelTransaction {
 public:
  ChannelTransaction(SQLite::Database& db, const char* context) : db_(db) {
    step(context, [&] { db_.exec("BEGIN"); });
    open_ = true;
  }
  ~ChannelTransaction() {
    if (open_) {
      try {
        db_.exec("ROLLBACK");
      } catch (const SQLite::Exception& e) {
        // The operation's own error is what the caller sees; this one is logged.
        platform::module_logger("tidewharf_core::notifier")->warn("notification channel rollback failed; error={}", e.what());
      }
    }
  }
  // Throws SQLite::Exception.
  void commit() {
    db_.exec("COMMIT");
    open_ = false;
  }

 private:
  SQLite::Database& db_;
  bool open_ = false;
};

// Puts the store back as it was before a failed commit.
NotifierError restore_after_commit_failure(const NotificationSecretStore& store, const std::string& id,
                                           const std::optional<std::string>& kept, const char* context,
                                           const SQLite::Exception& commit_error) {
  try {
    if (kept) {
      store.put(id, *kept);
    } else {
      store.remove(id);
    }
  } catch (const SecretStoreError& e) {
    return NotifierError::internal(std::string(context) + ": " + commit_error.what() +
                                   "; failed to restore secret store state: " + e.what());
  }
  return NotifierError::database(context, commit_error.what());
}

std::optional<std::string> read_secret(const NotificationSecretStore& store, const std::string& id) {
  try {
    return store.get(id);
  } catch (const SecretStoreError& e) {
    throw NotifierError::secret_store(e);
  }
}

}  // namespace

ipc::NotificationChannelRecord builtin_system_channel() {
  return {kSystemChannelId, "System Notifications", ipc::ChannelKind::System, std::nullopt, true, true};
}

std::vector<ipc::NotificationChannelRecord> select_notification_channels(SQLite::Database& db) {
  std::vector<ipc::NotificationChannelRecord> out{builtin_system_channel()};
  auto q = step("Failed to prepare notification channels query",
                [&] { return SQLite::Statement(db, std::string(kChannelColumns) + "  ORDER BY created_at DESC"); });
  while (step("Failed to query notification channels", [&] { return q.executeStep(); })) {
    out.push_back(read_channel_row(q));
  }
  return out;
}

std::optional<ipc::NotificationChannelRecord> get_notification_channel(SQLite::Database& db, const std::string& id) {
  auto q = step("Failed to prepare notification channel lookup",
                [&] { return SQLite::Statement(db, std::string(kChannelColumns) + "  WHERE id = ?1"); });
  step("Failed to prepare notification channel lookup", [&] { q.bind(1, id); });
  if (!step("Failed to query notification channel lookup", [&] { return q.executeStep(); })) return std::nullopt;
  return read_channel_row(q);
}

ipc::NotificationChannelRecord upsert_notification_channel(SQLite::Database& db, const NotificationSecretStore& store,
                                                           const std::optional<std::string>& id,
                                                           const std::string& name, const std::string& url,
                                                           bool enabled) {
  const std::string trimmed = std::string(platform::trim_unicode_space(name));
  if (trimmed.empty()) throw NotifierError::invalid_input("Notification channel name is required");
  if (id && *id == kSystemChannelId) {
    throw NotifierError::conflict("Cannot modify the built-in system notification channel");
  }
  ParsedChannelUrl parsed = parse_channel_url(url);
  std::optional<ipc::NotificationChannelRecord> existing;
  std::string channel_id;
  if (id) {
    existing = get_notification_channel(db, *id);
    if (!existing) throw NotifierError::not_found("Notification channel " + *id + " was not found");
    channel_id = *id;
  } else {
    channel_id = host_resolver::random_uuid_v4();
  }
  const std::string kind = channel_kind_name(parsed.kind);
  const bool had_secret = existing && has_placeholder(*existing);
  const bool store_change = parsed.secret.has_value() || had_secret;
  std::optional<std::string> kept;
  if (had_secret) kept = read_secret(store, channel_id);

  ChannelTransaction tx(db, "Failed to start notification channel transaction");
  step("Failed to upsert notification channel", [&] {
    SQLite::Statement q(db,
                        "INSERT INTO notification_channels (id, name, kind, shoutrrr_url_redacted, enabled, updated_at)\n"
                        "VALUES (?1, ?2, ?3, ?4, ?5, CURRENT_TIMESTAMP)\n"
                        "ON CONFLICT(id) DO UPDATE SET\n"
                        "  name = excluded.name,\n"
                        "  kind = excluded.kind,\n"
                        "  shoutrrr_url_redacted = excluded.shoutrrr_url_redacted,\n"
                        "  enabled = excluded.enabled,\n"
                        "  updated_at = CURRENT_TIMESTAMP");
    q.bind(1, channel_id);
    q.bind(2, trimmed);
    q.bind(3, kind);
    q.bind(4, parsed.redacted_url);
    q.bind(5, enabled ? 1 : 0);
    q.exec();
  });
  if (store_change) {
    try {
      if (parsed.secret) {
        store.put(channel_id, *parsed.secret);
      } else {
        store.remove(channel_id);
      }
    } catch (const SecretStoreError& e) {
      throw NotifierError::secret_store(e);
    }
  }
  try {
    tx.commit();
  } catch (const SQLite::Exception& e) {
    if (!store_change) throw NotifierError::database("Failed to commit notification channel change", e.what());
    throw restore_after_commit_failure(store, channel_id, kept, "Failed to commit notification channel change", e);
  }
  auto stored = get_notification_channel(db, channel_id);
  if (!stored) throw NotifierError::not_found("Notification channel " + channel_id + " was not found after upsert");
  return std::move(*stored);
}

void delete_notification_channel_row(SQLite::Database& db, const NotificationSecretStore& store,
                                     const std::string& id) {
  if (id == kSystemChannelId) throw NotifierError::conflict("Cannot delete the built-in system notification channel");
  const auto existing = get_notification_channel(db, id);
  if (!existing) throw NotifierError::not_found("Notification channel " + id + " was not found");
  const bool had_secret = has_placeholder(*existing);
  std::optional<std::string> kept;
  if (had_secret) kept = read_secret(store, id);
  ChannelTransaction tx(db, "Failed to start notification channel delete transaction");
  const int changed = step("Failed to delete notification channel", [&] {
    SQLite::Statement q(db, "DELETE FROM notification_channels WHERE id = ?1");
    q.bind(1, id);
    return q.exec();
  });
  if (changed == 0) throw NotifierError::not_found("Notification channel " + id + " was not found");
  if (had_secret) {
    try {
      store.remove(id);
    } catch (const SecretStoreError& e) {
      throw NotifierError::secret_store(e);
    }
  }
  try {
    tx.commit();
  } catch (const SQLite::Exception& e) {
    if (!had_secret) throw NotifierError::database("Failed to commit notification channel delete", e.what());
    throw restore_after_commit_failure(store, id, kept, "Failed to commit notification channel delete", e);
  }
}

NotificationTarget resolve_notification_target(SQLite::Database& db, const NotificationSecretStore& store,
                                               const std::string& channel_id) {
  if (channel_id == kSystemChannelId) return SystemTarget{};
  for (auto& record : select_notification_channels(db)) {
    if (record.id != channel_id) continue;
    std::optional<std::string> secret;
    if (has_placeholder(record)) secret = read_secret(store, channel_id);
    return ChannelTarget{std::move(record), std::move(secret)};
  }
  throw NotifierError::not_found("Notification channel " + channel_id + " was not found");
}

}  // namespace tidewharf::core::notifier
