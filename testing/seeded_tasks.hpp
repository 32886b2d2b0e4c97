#pragma once

// A data folder whose database is migrated with its seeded scheduled tasks
// switched off: enabled tasks keep a daemon awake, so tests of the idle end
// start from this. Header-only: its users link the core library.

#include <SQLiteCpp/Database.h>

#include <filesystem>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"

namespace tidewharf::testing {

inline void disable_seeded_tasks(const std::filesystem::path& data_dir) {
  const auto path = data_dir / core::db::kDatabaseFileName;
  core::db::run_db_migrations(path);
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  db.exec("UPDATE tasks SET enabled = 0");
}

}  // namespace tidewharf::testing
