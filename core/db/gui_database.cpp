/*
 * Gives the desktop program its migration list and its own configured connection, turning SQLite
 * failures into command errors.
 */
#include "core/db/gui_database.hpp"

#include <SQLiteCpp/Exception.h>

#include <optional>
#include <string>

#include "core/db/migration.hpp"
#include "core/db/pragmas.hpp"
#include "core/error/command_error.hpp"

namespace tidewharf::core::db {

std::vector<GuiMigration> gui_migrations() {
  std::vector<GuiMigration> out;
  for (const Migration& m : baseline_migrations()) {
    // Only views are copied, so each entry points at the baseline series' own text.
    out.push_back({m.version, m.description, m.sql, MigrationKind::Forward});
  }
  return out;
}

SQLite::Database connect_gui_database(const std::filesystem::path& path) {
  // The optional lets opening and configuring fail in separate try blocks, each with its own
  // message prefix.
  std::optional<SQLite::Database> db;
  try {
    db.emplace(open_connection(path));
  } catch (const SQLite::Exception& e) {
    throw error::CommandError::other(std::string("Failed to open app DB: ") + e.what());
  }
  try {
    sqlite_pragmas(*db);
  } catch (const SQLite::Exception& e) {
    throw error::CommandError::other(std::string("Failed to apply required PRAGMAs: ") + e.what());
  }
  return std::move(*db);
}

}  // namespace tidewharf::core::db
