/*
 * Stores image watches, their check history and the default channels in SQLite. Reads prepare a
 * statement, step it and turn each row into a record by column index; a value that does not
 * convert raises an error naming its column, which the calling operation wraps with its own
 * context. Most writes go through a helper that demands exactly one changed row, so a missing row
 * is an error there. A check's time is the key that ties its history row to the later
 * mark_notified, so both calls need the same checked_at. Callers that want several writes in one
 * transaction wrap them in in_one_commit.
 */
#include "core/image_upgrade/repository.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/db/statement_cache.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

// read_watch_row reads these columns by position, 0 for id to 14 for updated_at, so a column added
// or moved here must be changed there too. Callers append their own WHERE and ORDER BY, starting
// with a blank.
constexpr const char* kWatchSelect =
    "SELECT id, host_id, image_ref, enabled,\n"
    "last_status, last_checked_at, last_remote_digest, last_error_message,\n"
    "last_affected_containers_json, last_excluded_by_watchtower_json,\n"
    "last_notified_digest, last_notified_at, retry_after_until,\n"
    "created_at, updated_at\n"
    "FROM image_upgrade_watches";

constexpr const char* kNoRows = "Query returned no rows";
// SQLite integers are signed 64-bit, so unsigned values are held against this bound before they
// are cast.
constexpr std::uint64_t kMaxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A column that holds what its reader cannot take, in the database layer's
// words: the value type, the column index and why.
class ColumnConversionError : public std::runtime_error {
 public:
  // With index 13 and "created_at was NULL" the text is "Conversion error from type Text at index:
  // 13, created_at was NULL".
  ColumnConversionError(int index, const std::string& why)
      : std::runtime_error("Conversion error from type Text at index: " + std::to_string(index) + ", " + why) {}
};

// Returns the error for the caller to throw. Contexts build up from the inside out: a bad row in a
// listing reads "collect list subscriptions: Conversion error from type Text at index: ...".
ImageUpgradeError watch_db_error(const std::string& context, const std::exception& e) {
  return ImageUpgradeError::database(context + ": " + e.what());
}

// NULL and empty text stay distinct: the first gives no value, the second an empty string.
std::optional<std::string> optional_text(SQLite::Statement& q, int index) {
  const auto column = q.getColumn(index);
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

// NULL means no time, but text that is present and unreadable is an error, so a damaged value is
// not mistaken for an unset one.
std::optional<UtcTime> optional_time(SQLite::Statement& q, int index) {
  const auto text = optional_text(q, index);
  if (!text) return std::nullopt;
  try {
    return read_stored_time(*text);
  } catch (const std::invalid_argument& e) {
    throw ColumnConversionError(index, e.what());
  }
}

UtcTime required_time(SQLite::Statement& q, int index, const char* name) {
  auto t = optional_time(q, index);
  if (!t) throw ColumnConversionError(index, std::string(name) + " was NULL");
  return *t;
}

// A NULL column reads as an empty list, the same as a stored "[]"; text that is not a valid list
// throws.
std::vector<ContainerBrief> brief_list(SQLite::Statement& q, int index) {
  const auto text = optional_text(q, index);
  if (!text) return {};
  try {
    return json::read_text<std::vector<ContainerBrief>>(*text);
  } catch (const json::Error& e) {
    throw ColumnConversionError(index, std::string("invalid container brief json: ") + e.what());
  }
}

// Wraps the parser's error so that the message also tells the column and the stored text.
ImageUpgradeStatus status_column(const std::string& text, int index, const char* label) {
  try {
    return parse_status(text);
  } catch (const ImageUpgradeError& e) {
    throw ColumnConversionError(index, std::string("invalid ") + label + " '" + text + "': " + e.what());
  }
}

// Columns in the order of kWatchSelect; the status first, then the two
// required times, then the rest in order.
ImageUpgradeWatch read_watch_row(SQLite::Statement& q) {
  ImageUpgradeWatch w;
  // A NULL status leaves the value that a new ImageUpgradeWatch starts with.
  if (const auto status = optional_text(q, 4)) w.last_status = status_column(*status, 4, "last_status");
  // The order of reading decides which error is reported when several columns of a row are bad, so
  // moving these lines changes messages.
  w.created_at = required_time(q, 13, "created_at");
  w.updated_at = required_time(q, 14, "updated_at");
  w.id = q.getColumn(0).getString();
  w.host_id = q.getColumn(1).getString();
  w.image_ref = q.getColumn(2).getString();
  w.enabled = q.getColumn(3).getInt64() != 0;
  w.last_checked_at = optional_time(q, 5);
  w.last_remote_digest = optional_text(q, 6);
  w.last_error_message = optional_text(q, 7);
  w.last_affected_containers = brief_list(q, 8);
  w.last_excluded_by_watchtower = brief_list(q, 9);
  w.last_notified_digest = optional_text(q, 10);
  w.last_notified_at = optional_time(q, 11);
  w.retry_after_until = optional_time(q, 12);
  return w;
}

// The indexes follow the SELECT in list_recent_checks, 0 for id to 6 for notified; the two must
// change together.
CheckHistoryEntry read_check_row(SQLite::Statement& q) {
  CheckHistoryEntry c;
  c.checked_at = required_time(q, 1, "checked_at");
  const std::string trigger = q.getColumn(2).getString();
  const std::string status = q.getColumn(3).getString();
  c.id = q.getColumn(0).getString();
  if (trigger == "scheduled") {
    c.trigger = CheckTrigger::Scheduled;
  } else if (trigger == "manual") {
    c.trigger = CheckTrigger::Manual;
  } else {
    throw ColumnConversionError(2, "invalid trigger '" + trigger + "'");
  }
  c.status = status_column(status, 3, "status");
  c.remote_digest = optional_text(q, 4);
  c.error_message = optional_text(q, 5);
  const auto notified = q.getColumn(6).getInt64();
  // The flag is held to the two values insert_check_history and mark_notified write; a stored 2
  // gives "invalid notified '2', expected 0 or 1" instead of counting as true.
  if (notified != 0 && notified != 1) {
    throw ColumnConversionError(6, "invalid notified '" + std::to_string(notified) + "', expected 0 or 1");
  }
  c.notified = notified == 1;
  return c;
}

// Binding without a value binds NULL, so an update with an absent digest or error message clears
// what the row held before.
void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value) {
  if (value) {
    q.bind(index, *value);
  } else {
    q.bind(index);
  }
}

std::string encode_briefs(const std::vector<ContainerBrief>& briefs, const char* context) {
  try {
    return json::to_text(briefs);
  } catch (const std::exception& e) {
    throw watch_db_error(context, e);
  }
}

// Runs a write that must touch exactly one row.
void write_one_row(SQLite::Statement& q, const char* context) {
  // The count is known once the statement has run: an unknown id shows up as "affected 0 rows",
  // but nothing is undone here if more than one row changed.
  int changed = 0;
  try {
    changed = q.exec();
  } catch (const SQLite::Exception& e) {
    throw watch_db_error(context, e);
  }
  if (changed != 1) {
    throw ImageUpgradeError::database(std::string(context) + " affected " + std::to_string(changed) + " rows");
  }
}

// A prepared listing: the three steps fail with their own messages.
template <class Row, class Bind, class Read>
std::vector<Row> collect_rows(SQLite::Database& db, const std::string& sql, const std::string& what, Bind bind,
                              Read read) {
  // The optional lets the statement be built inside its own try block and still be there for
  // binding and stepping, so each step keeps its own prefix: "prepare", "query" or "collect".
  std::optional<db::ReusedStatement> q;
  try {
    q.emplace(db, sql);
  } catch (const SQLite::Exception& e) {
    throw watch_db_error("prepare " + what, e);
  }
  try {
    bind(**q);
  } catch (const SQLite::Exception& e) {
    throw watch_db_error("query " + what, e);
  }
  std::vector<Row> rows;
  // Catches std::exception because the row reader throws conversion errors besides SQLite's own.
  // One bad row fails the whole listing; the rows read before it are not returned.
  try {
    while ((*q)->executeStep()) rows.push_back(read(**q));
  } catch (const std::exception& e) {
    throw watch_db_error("collect " + what, e);
  }
  return rows;
}

}  // namespace

// SQLite refuses BEGIN inside an open transaction, so calls cannot be nested, and the statements
// must not begin or commit by themselves.
void in_one_commit(SQLite::Database& db, const char* context, const std::function<void()>& statements) {
  try {
    db.exec("BEGIN");
  } catch (const SQLite::Exception& e) {
    throw watch_db_error(context, e);
  }
  // A failure SQLite answered by rolling back has left no transaction open.
  const auto open = [&] { return sqlite3_get_autocommit(db.getHandle()) == 0; };
  try {
    statements();
  } catch (...) {
    // Without this test COMMIT would fail for want of a transaction, and a misleading warning
    // would be logged.
    if (open()) {
      // Keeps the statements before the failed one; the failure itself is
      // what the caller hears about.
      try {
        db.exec("COMMIT");
      } catch (const SQLite::Exception& e) {
        platform::module_logger("tidewharf_core::image_upgrade::repository")
            ->warn("{}: the statements before the failed one were not kept: {}", context, e.what());
        // A COMMIT that fails, for instance because the database is busy, can leave the
        // transaction open. Rolling back frees the connection, as the next BEGIN on it would fail
        // otherwise.
        if (open()) db.exec("ROLLBACK");
      }
    }
    // The inner handler has ended by now, so the bare throw passes on the statement's exception
    // and not the one from COMMIT.
    throw;
  }
  try {
    db.exec("COMMIT");
  } catch (const SQLite::Exception& e) {
    // Here no statement failed but the commit did, so everything the statements wrote is given up
    // and the caller gets the commit's error.
    if (open()) db.exec("ROLLBACK");
    throw watch_db_error(context, e);
  }
}

// mark_notified finds history rows by comparing this text for equality, so a change of format
// would cut it off from rows already stored.
std::string stored_time(UtcTime t) { return db::format_rfc3339_utc(t); }

UtcTime read_stored_time(std::string_view text) {
  std::string reason;
  if (auto t = db::read_timestamp_column(text, reason)) return *t;
  throw std::invalid_argument("invalid datetime '" + std::string(text) + "': " + reason);
}

ImageUpgradeWatch add_subscription(SQLite::Database& db, std::string_view host_id, std::string_view image_ref) {
  try {
    SQLite::Statement q(db,
                        "INSERT INTO image_upgrade_watches (id, host_id, image_ref, enabled, last_status)\n"
                        "VALUES (?1, ?2, ?3, 1, ?4)\n"
                        "ON CONFLICT(host_id, image_ref) DO UPDATE\n"
                        "SET enabled = 1,\n"
                        "updated_at = CURRENT_TIMESTAMP");
    // The new id is used if the row is inserted. On a conflict the update leaves id and
    // last_status alone, so this id and the Unknown status below are dropped.
    q.bind(1, host_resolver::random_uuid_v4());
    q.bind(2, std::string(host_id));
    q.bind(3, std::string(image_ref));
    q.bind(4, std::string(status_text(ImageUpgradeStatus::Unknown)));
    q.exec();
  } catch (const SQLite::Exception& e) {
    throw watch_db_error("add subscription", e);
  }
  // Reads the row back because the insert does not tell whether the new id or an older one stands,
  // nor what the database filled in.
  auto stored = get_subscription(db, host_id, image_ref);
  if (!stored) throw ImageUpgradeError::database("add subscription: row missing after insert");
  return std::move(*stored);
}

BulkAddCounts bulk_add_subscriptions(SQLite::Database& db, std::string_view host_id,
                                     const std::vector<std::string>& image_refs) {
  BulkAddCounts counts;
  for (const auto& ref : image_refs) {
    // Must be asked before the add, after which the row exists in either case. A disabled watch
    // counts as existing though it is enabled again, and a reference given twice counts once as
    // created and once as existing. If one reference fails, the earlier ones stay added.
    const bool existed = get_subscription(db, host_id, ref).has_value();
    add_subscription(db, host_id, ref);
    ++(existed ? counts.existing : counts.created);
  }
  return counts;
}

// At most one row can match, since the upsert in add_subscription needs a unique key on these two
// columns. Catches std::exception so that a row that does not convert also comes out as
// ImageUpgradeError.
std::optional<ImageUpgradeWatch> get_subscription(SQLite::Database& db, std::string_view host_id,
                                                  std::string_view image_ref) {
  try {
    db::ReusedStatement q(db, std::string(kWatchSelect) + " WHERE host_id = ?1 AND image_ref = ?2");
    q->bind(1, std::string(host_id));
    q->bind(2, std::string(image_ref));
    if (!q->executeStep()) return std::nullopt;
    return read_watch_row(*q);
  } catch (const std::exception& e) {
    throw watch_db_error("get subscription by host/image", e);
  }
}

std::vector<ImageUpgradeWatch> list_subscriptions(SQLite::Database& db, std::optional<std::string_view> host_id) {
  const std::string sql = std::string(kWatchSelect) +
                          (host_id ? " WHERE host_id = ?1 ORDER BY created_at ASC" : " ORDER BY created_at ASC");
  return collect_rows<ImageUpgradeWatch>(
      db, sql, "list subscriptions",
      [&](SQLite::Statement& q) {
        // The SQL has a ?1 only when a host is given; binding it otherwise would be an error in
        // SQLite. An empty host name still filters, since it is a value.
        if (host_id) q.bind(1, std::string(*host_id));
      },
      read_watch_row);
}

// Filters on the enabled flag alone: a watch whose retry_after_until lies ahead is listed too, and
// the caller has to look at that field.
std::vector<ImageUpgradeWatch> list_enabled_watches(SQLite::Database& db) {
  return collect_rows<ImageUpgradeWatch>(
      db, std::string(kWatchSelect) + " WHERE enabled = 1 ORDER BY created_at ASC", "enabled subscriptions",
      [](SQLite::Statement&) {}, read_watch_row);
}

void delete_subscription(SQLite::Database& db, std::string_view watch_id) {
  try {
    SQLite::Statement q(db, "DELETE FROM image_upgrade_watches WHERE id = ?1");
    q.bind(1, std::string(watch_id));
    // The change count is not looked at, so deleting the same id twice succeeds both times, unlike
    // the writes that go through write_one_row.
    q.exec();
  } catch (const SQLite::Exception& e) {
    throw watch_db_error("delete subscription", e);
  }
}

void update_subscription_last_check(SQLite::Database& db, std::string_view watch_id, const CheckOutcome& outcome,
                                    UtcTime checked_at) {
  // Encoding and the time sum come before the statement, so a failure in either leaves the row
  // untouched.
  const std::string affected = encode_briefs(outcome.affected_containers, "encode affected containers");
  const std::string excluded = encode_briefs(outcome.excluded_by_watchtower, "encode excluded containers");
  std::optional<std::string> retry_until;
  if (const auto seconds = outcome.retry_after_seconds) {
    const auto overflow = [&] {
      return ImageUpgradeError::other("retry_after_seconds overflow: " + std::to_string(*seconds));
    };
    if (*seconds > kMaxSigned) throw overflow();
    // The sum is in nanoseconds, which needs UtcTime to tick in them, and in 128 bits because the
    // product can pass 64. 60 seconds from a time of 1'000'000'000 give 61'000'000'000, which is
    // 61 seconds after the epoch. 10'000'000'000 seconds pass the check above but make 10^19
    // nanoseconds, beyond a signed 64-bit count, and throw.
    const __int128 sum = static_cast<__int128>(checked_at.time_since_epoch().count()) +
                         static_cast<__int128>(*seconds) * 1'000'000'000;
    if (sum > std::numeric_limits<UtcTime::rep>::max()) throw overflow();
    retry_until = stored_time(UtcTime(UtcTime::duration(static_cast<UtcTime::rep>(sum))));
  }
  const char* context = "update_subscription_last_check";
  std::optional<db::ReusedStatement> q;
  try {
    // The SET list leaves out last_notified_digest and last_notified_at, so recording a check
    // keeps what was last announced. Without retry seconds in the outcome, retry_after_until
    // becomes NULL and an earlier window ends.
    q.emplace(db,
              "UPDATE image_upgrade_watches\n"
              "SET last_status = ?1,\n"
              "last_checked_at = ?2,\n"
              "last_remote_digest = ?3,\n"
              "last_error_message = ?4,\n"
              "last_affected_containers_json = ?5,\n"
              "last_excluded_by_watchtower_json = ?6,\n"
              "retry_after_until = ?7,\n"
              "updated_at = CURRENT_TIMESTAMP\n"
              "WHERE id = ?8");
    (*q)->bind(1, std::string(status_text(outcome.status)));
    (*q)->bind(2, stored_time(checked_at));
    bind_optional(**q, 3, outcome.remote_digest);
    bind_optional(**q, 4, outcome.error_message);
    (*q)->bind(5, affected);
    (*q)->bind(6, excluded);
    bind_optional(**q, 7, retry_until);
    (*q)->bind(8, std::string(watch_id));
  } catch (const SQLite::Exception& e) {
    throw watch_db_error(context, e);
  }
  write_one_row(**q, context);
}

// Clears digest and time together, as mark_notified sets them together. An unknown id is an error.
void clear_last_notified(SQLite::Database& db, std::string_view watch_id) {
  const char* context = "clear_last_notified";
  std::optional<db::ReusedStatement> q;
  try {
    q.emplace(db,
              "UPDATE image_upgrade_watches\n"
              "SET last_notified_digest = NULL,\n"
              "last_notified_at = NULL,\n"
              "updated_at = CURRENT_TIMESTAMP\n"
              "WHERE id = ?1");
    (*q)->bind(1, std::string(watch_id));
  } catch (const SQLite::Exception& e) {
    throw watch_db_error(context, e);
  }
  write_one_row(**q, context);
}

// Has to run before mark_notified for the same check, which updates this row and does not insert
// one. The outcome's container lists and retry seconds are not part of the history.
void insert_check_history(SQLite::Database& db, std::string_view watch_id, CheckTrigger trigger,
                          const CheckOutcome& outcome, UtcTime checked_at, bool notified) {
  const char* context = "insert_check_history";
  std::optional<db::ReusedStatement> q;
  try {
    q.emplace(db,
              "INSERT INTO image_upgrade_checks\n"
              "(id, watch_id, checked_at, trigger, status, remote_digest, error_message, notified)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    (*q)->bind(1, host_resolver::random_uuid_v4());
    (*q)->bind(2, std::string(watch_id));
    (*q)->bind(3, stored_time(checked_at));
    (*q)->bind(4, std::string(trigger_text(trigger)));
    (*q)->bind(5, std::string(status_text(outcome.status)));
    bind_optional(**q, 6, outcome.remote_digest);
    bind_optional(**q, 7, outcome.error_message);
    (*q)->bind(8, notified ? 1 : 0);
  } catch (const SQLite::Exception& e) {
    throw watch_db_error(context, e);
  }
  write_one_row(**q, context);
}

void insert_skipped_check(SQLite::Database& db, std::string_view watch_id, UtcTime checked_at) {
  insert_check_history(db, watch_id, CheckTrigger::Scheduled, error_outcome("skipped: retry_after window active"),
                       checked_at, false);
}

namespace {

// One statement of mark_notified that must change exactly one row.
void mark_one_row(SQLite::Database& db, const char* sql, const std::string& what, const std::string& watch_id,
                  const std::function<void(SQLite::Statement&)>& bind) {
  // Works like write_one_row but names the watch, as in "mark_notified cursor affected 0 rows for
  // w1", since one call of mark_notified covers many watches.
  int changed = 0;
  try {
    db::ReusedStatement q(db, sql);
    bind(*q);
    changed = q->exec();
  } catch (const SQLite::Exception& e) {
    throw watch_db_error("mark_notified " + what, e);
  }
  if (changed != 1) {
    throw ImageUpgradeError::database("mark_notified " + what + " affected " + std::to_string(changed) +
                                      " rows for " + watch_id);
  }
}

}  // namespace

void mark_notified(SQLite::Database& db, const std::vector<PendingImageUpdate>& items,
                   const std::vector<std::string>& delivered, UtcTime checked_at, UtcTime notified_at) {
  // As a set, repeated ids count once, and a delivered id that is not among the items has no
  // effect.
  const std::set<std::string> delivered_ids(delivered.begin(), delivered.end());
  const std::string checked_text = stored_time(checked_at);
  const std::string notified_text = stored_time(notified_at);
  for (const auto& item : items) {
    // With items A and B and only A delivered, A's history row gets 1 and its cursor moves, while
    // B's row gets 0 and its cursor stays. B's history row must exist all the same, or the call
    // throws.
    const bool notified = delivered_ids.contains(item.watch_id);
    mark_one_row(db, "UPDATE image_upgrade_checks SET notified = ?1 WHERE watch_id = ?2 AND checked_at = ?3",
                 "history", item.watch_id, [&](SQLite::Statement& q) {
                   q.bind(1, notified ? 1 : 0);
                   q.bind(2, item.watch_id);
                   q.bind(3, checked_text);
                 });
    if (!notified) continue;
    mark_one_row(db,
                 "UPDATE image_upgrade_watches SET last_notified_digest = ?1, last_notified_at = ?2, "
                 "updated_at = CURRENT_TIMESTAMP WHERE id = ?3",
                 "cursor", item.watch_id, [&](SQLite::Statement& q) {
                   q.bind(1, item.remote_digest);
                   q.bind(2, notified_text);
                   q.bind(3, item.watch_id);
                 });
  }
}

std::vector<CheckHistoryEntry> list_recent_checks(SQLite::Database& db, std::string_view watch_id,
                                                  std::uint64_t limit) {
  // A larger limit would turn negative in the cast below, and SQLite takes a negative LIMIT as no
  // limit at all. Zero is allowed and gives no rows.
  if (limit > kMaxSigned) {
    throw ImageUpgradeError::other("list_recent_checks limit too large: " + std::to_string(limit));
  }
  return collect_rows<CheckHistoryEntry>(
      db,
      "SELECT id, checked_at, trigger, status, remote_digest, error_message, notified\n"
      "FROM image_upgrade_checks\n"
      "WHERE watch_id = ?1\n"
      "ORDER BY checked_at DESC\n"
      "LIMIT ?2",
      "list_recent_checks",
      [&](SQLite::Statement& q) {
        q.bind(1, std::string(watch_id));
        q.bind(2, static_cast<std::int64_t>(limit));
      },
      read_check_row);
}

ImageUpgradeSettings get_settings(SQLite::Database& db) { return {load_default_channels(db)}; }

std::vector<std::string> load_default_channels(SQLite::Database& db) {
  std::string text;
  try {
    db::ReusedStatement q(db, "SELECT value_json FROM image_upgrade_settings WHERE key = 'default_channels'");
    // A missing settings row is an error, not an empty list; a stored "[]" is how no channels are
    // expressed. This error is not a SQLite::Exception, so it passes the handler below with its
    // text unchanged.
    if (!q->executeStep()) throw ImageUpgradeError::database(std::string("load_default_channels: ") + kNoRows);
    text = q->getColumn(0).getString();
  } catch (const SQLite::Exception& e) {
    throw watch_db_error("load_default_channels", e);
  }
  try {
    return json::read_text<std::vector<std::string>>(text);
  } catch (const json::Error& e) {
    throw watch_db_error("default_channels json", e);
  }
}

// Updates the row and does not create it, so the default_channels row must already be there;
// without it the call throws "save_default_channels affected 0 rows". The list replaces the stored
// one as a whole.
void save_default_channels(SQLite::Database& db, const std::vector<std::string>& channels) {
  const char* context = "save_default_channels";
  std::string text;
  try {
    text = json::to_text(channels);
  } catch (const std::exception& e) {
    throw watch_db_error("encode channels", e);
  }
  std::optional<SQLite::Statement> q;
  try {
    q.emplace(db,
              "UPDATE image_upgrade_settings\n"
              "SET value_json = ?1, updated_at = CURRENT_TIMESTAMP\n"
              "WHERE key = 'default_channels'");
    q->bind(1, text);
  } catch (const SQLite::Exception& e) {
    throw watch_db_error(context, e);
  }
  write_one_row(*q, context);
}

}  // namespace tidewharf::core::image_upgrade
