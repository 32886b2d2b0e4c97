#include "core/db/baseline.hpp"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/db/pragmas.hpp"
#include "core/db/sqlite_step.hpp"
#include "core/db/timestamp.hpp"
#include "platform/data_dir.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::db {
namespace {

constexpr const char* kCreatePluginTable = R"sql(CREATE TABLE IF NOT EXISTS _sql_plugin_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))sql";

// Unlike the plugin table this one has no success flag, so the core list has no check for a
// half-applied row.
constexpr const char* kCreateSchemaVersions = R"sql(CREATE TABLE IF NOT EXISTS tidewharf_schema_versions (
    version INTEGER PRIMARY KEY,
    description TEXT NOT NULL,
    applied_at TEXT NOT NULL,
    checksum BLOB NOT NULL
))sql";

// Copies the blob out, since SQLite's pointer is valid only while the statement stays on its row.
// NULL or text in the column throws with name in the error; an empty blob gives an empty vector,
// which the length check then refuses.
std::vector<std::uint8_t> read_blob(const SQLite::Statement& query, int index, const char* name) {
  const SQLite::Column column = query.getColumn(index);
  if (!column.isBlob()) throw DbError::sqlite(SqliteError::column_type(name, "a blob"));
  const auto* data = static_cast<const std::uint8_t*>(column.getBlob());
  return std::vector<std::uint8_t>(data, data + column.getBytes());
}

void check_checksum_length(const Migration& m, const std::vector<std::uint8_t>& stored, const Checksum& computed) {
  if (stored.size() != computed.size()) throw DbError::checksum_length(m.version, stored.size());
}

// Call check_checksum_length first: std::equal takes its length from stored alone and would read
// past the end of computed if stored were longer.
void check_checksum_equal(const Migration& m, const std::vector<std::uint8_t>& stored, const Checksum& computed) {
  if (!std::equal(stored.begin(), stored.end(), computed.begin())) {
    throw DbError::checksum_mismatch(m.version, checksum_hex(computed), checksum_hex(stored));
  }
}

}  // namespace

void reconcile_plugin_migrations(SQLite::Database& db, std::span<const Migration> migrations) {
  sqlite_step([&] {
    db.exec(kCreatePluginTable);
    // Takes SQLite's write lock before the first lookup. Another process therefore cannot apply
    // the same migration between the lookup and the insert.
    db.exec("BEGIN IMMEDIATE");
  });
  in_transaction(db, [&] {
    for (const Migration& m : migrations) {
      const Checksum computed = migration_checksum(m.sql);
      // Stays empty when the version has no row, which differs from a row whose checksum is an
      // empty blob.
      std::optional<std::vector<std::uint8_t>> stored;
      std::int64_t success = 0;
      sqlite_step([&] {
        // The statement lives only inside this lambda, so it is finalized before any migration SQL
        // changes the schema.
        SQLite::Statement query(db, "SELECT checksum, success FROM _sql_plugin_migrations WHERE version = ?1");
        query.bind(1, m.version);
        if (query.executeStep()) {
          stored = read_blob(query, 0, "checksum");
          const SQLite::Column flag = query.getColumn(1);
          if (!flag.isInteger()) throw DbError::sqlite(SqliteError::column_type("success", "an integer"));
          success = flag.getInt64();
        }
      });
      if (!stored) {
        sqlite_step([&] {
          // The SQL and the row that records it run in the same open transaction, so the row is
          // not committed apart from the change it stands for. It is stored with success 1 and an
          // execution time of 0, as nothing is measured.
          db.exec(std::string(m.sql));
          SQLite::Statement insert(db,
                                   "INSERT INTO _sql_plugin_migrations "
                                   "(version, description, installed_on, success, checksum, execution_time) "
                                   "VALUES (?1, ?2, CURRENT_TIMESTAMP, 1, ?3, 0)");
          insert.bind(1, m.version);
          insert.bind(2, std::string(m.description));
          insert.bind(3, computed.data(), static_cast<int>(computed.size()));
          insert.exec();
        });
        continue;
      }
      // The order decides which error is reported: a wrong length first, then a row not marked
      // successful, then different content. A failed row whose SQL also changed is thus reported
      // as dirty, not as a mismatch.
      check_checksum_length(m, *stored, computed);
      if (success != 1) throw DbError::dirty_migration_row(m.version, std::string(m.description));
      check_checksum_equal(m, *stored, computed);
    }
  });
}

namespace {

// Logs the recorded versions that the given list does not know, and lets the run go on. The set
// yields them in ascending order, so 9 and 7 are printed as "[7, 9]"; if all are known nothing is
// logged.
void warn_unlisted(const std::set<std::int64_t>& recorded, std::span<const Migration> migrations) {
  std::vector<std::int64_t> unlisted;
  for (std::int64_t v : recorded) {
    bool listed = false;
    for (const Migration& m : migrations) listed = listed || m.version == v;
    if (!listed) unlisted.push_back(v);
  }
  if (unlisted.empty()) return;
  std::string versions = "[";
  for (std::size_t i = 0; i < unlisted.size(); ++i) {
    versions += (i ? ", " : "") + std::to_string(unlisted[i]);
  }
  versions += "]";
  platform::module_logger("tidewharf_core::db::baseline")
      ->warn(
          "binary is older than tidewharf_schema_versions; newer schema columns/tables will be invisible to this "
          "process. Update the binary if you need them. versions={}",
          versions);
}

}  // namespace

void reconcile_schema_baseline(SQLite::Database& db, std::span<const Migration> migrations) {
  sqlite_step([&] { db.exec(kCreateSchemaVersions); });
  sqlite_step([&] { db.exec("BEGIN IMMEDIATE"); });
  in_transaction(db, [&] {
    // Filled before any migration is applied, so it holds what earlier runs left. The warning
    // follows at once and is logged even if a checksum check below then throws.
    std::set<std::int64_t> recorded;
    sqlite_step([&] {
      SQLite::Statement query(db, "SELECT version FROM tidewharf_schema_versions");
      while (query.executeStep()) recorded.insert(query.getColumn(0).getInt64());
    });
    warn_unlisted(recorded, migrations);
    for (const Migration& m : migrations) {
      std::optional<std::vector<std::uint8_t>> stored;
      sqlite_step([&] {
        SQLite::Statement query(db, "SELECT checksum FROM tidewharf_schema_versions WHERE version = ?1");
        query.bind(1, m.version);
        if (query.executeStep()) stored = read_blob(query, 0, "checksum");
      });
      const Checksum computed = migration_checksum(m.sql);
      if (!stored) {
        sqlite_step([&] {
          db.exec(std::string(m.sql));
          SQLite::Statement insert(db,
                                   "INSERT INTO tidewharf_schema_versions (version, description, applied_at, checksum) "
                                   "VALUES (?1, ?2, ?3, ?4)");
          insert.bind(1, m.version);
          insert.bind(2, std::string(m.description));
          insert.bind(3, format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now())));
          insert.bind(4, computed.data(), static_cast<int>(computed.size()));
          insert.exec();
        });
        continue;
      }
      // Length before content here too, for the reason given at check_checksum_equal.
      check_checksum_length(m, *stored, computed);
      check_checksum_equal(m, *stored, computed);
    }
  });
}

void run_db_migrations(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name has an empty parent and needs no folder. An existing folder is left as it is.
  if (!parent.empty()) {
    try {
      // Created owner-only: the folder holds the credentials' database.
      if (!std::filesystem::exists(parent)) platform::ensure_private_dir(parent);
    } catch (const std::filesystem::filesystem_error& e) {
      throw DbError::data_dir(error::IoError::from(e));
    }
  }
  SQLite::Database db = sqlite_step([&] { return open_connection(path); });
  sqlite_step([&] { sqlite_pragmas(db); });
  reconcile_plugin_migrations(db, baseline_migrations());
  // Reached only when the plugin list went through without throwing, so core migrations can build
  // on its tables.
  reconcile_schema_baseline(db, core_schema_migrations());
}

}  // namespace tidewharf::core::db
