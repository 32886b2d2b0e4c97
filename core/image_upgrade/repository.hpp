#pragma once

// The watch store: watches of image references per host, their check
// history and the notification settings, on the caller's connection to the
// application database. Synchronous; no operation opens a transaction.
// Every operation throws ImageUpgradeError (Database or Other).

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_upgrade/error.hpp"
#include "core/image_upgrade/records.hpp"
#include "core/image_upgrade/watch_records.hpp"

namespace tidewharf::core::image_upgrade {

// Adds the watch, or enables the existing one of that host and reference
// (keeping its id, last check and history); the row as stored.
ImageUpgradeWatch add_subscription(SQLite::Database& db, std::string_view host_id, std::string_view image_ref);
BulkAddCounts bulk_add_subscriptions(SQLite::Database& db, std::string_view host_id,
                                     const std::vector<std::string>& image_refs);
std::optional<ImageUpgradeWatch> get_subscription(SQLite::Database& db, std::string_view host_id,
                                                  std::string_view image_ref);
// Oldest first; every host's when no host is given.
std::vector<ImageUpgradeWatch> list_subscriptions(SQLite::Database& db, std::optional<std::string_view> host_id);
// Its check history goes with it; an unknown id is no error.
void delete_subscription(SQLite::Database& db, std::string_view watch_id);
// Replaces all the last-check columns with the outcome.
void update_subscription_last_check(SQLite::Database& db, std::string_view watch_id, const CheckOutcome& outcome,
                                    UtcTime checked_at);
// The enabled watches, oldest first.
std::vector<ImageUpgradeWatch> list_enabled_watches(SQLite::Database& db);
// A scheduled check that the watch's retry-after window held back: a
// history row with status "error" and "skipped: retry_after window active";
// the watch itself is left as it is.
void insert_skipped_check(SQLite::Database& db, std::string_view watch_id, UtcTime checked_at);
// Marks each item's history row of the check at `checked_at` notified when
// its watch id is among `delivered`, and moves a delivered watch's notice
// cursor to the item's digest at `notified_at`. Each statement must change
// exactly one row; the first failure stops it, earlier items keep theirs.
void mark_notified(SQLite::Database& db, const std::vector<PendingImageUpdate>& items,
                   const std::vector<std::string>& delivered, UtcTime checked_at, UtcTime notified_at);
void clear_last_notified(SQLite::Database& db, std::string_view watch_id);
void insert_check_history(SQLite::Database& db, std::string_view watch_id, CheckTrigger trigger,
                          const CheckOutcome& outcome, UtcTime checked_at, bool notified);
// Newest first.
std::vector<CheckHistoryEntry> list_recent_checks(SQLite::Database& db, std::string_view watch_id,
                                                  std::uint64_t limit);
ImageUpgradeSettings get_settings(SQLite::Database& db);
std::vector<std::string> load_default_channels(SQLite::Database& db);
void save_default_channels(SQLite::Database& db, const std::vector<std::string>& channels);

// Runs the statements of one recording step in one commit: one write of
// the database's log for the lot. A statement that throws leaves what the
// ones before it wrote committed, as if each had committed on its own, and
// its exception goes on. Throws ImageUpgradeError Database "<context>: "
// and the database's text when the commit itself fails.
void in_one_commit(SQLite::Database& db, const char* context, const std::function<void()>& statements);

// The stored form of a time: RFC 3339 in UTC with "+00:00".
std::string stored_time(UtcTime t);
// A stored time in RFC 3339 or SQLite's CURRENT_TIMESTAMP form; throws
// std::invalid_argument "invalid datetime '<text>': <reason>".
UtcTime read_stored_time(std::string_view text);

}  // namespace tidewharf::core::image_upgrade
