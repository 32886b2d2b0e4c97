#pragma once

// Running access-layer steps and transactions so that their failures reach
// the caller as DbError Sqlite.

#include <sqlite3.h>

#include <type_traits>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include "core/db/db_error.hpp"

namespace tidewharf::core::db {

// Runs an access-layer step, turning its failure into DbError Sqlite.
template <typename F>
auto sqlite_step(F&& step) {
  try {
    return step();
  } catch (const SQLite::Exception& e) {
    throw DbError::sqlite(SqliteError::from(e));
  }
}

// Runs `body` inside the transaction already begun on `db` and commits
// after it. When the body or the commit throws, a transaction still open is
// rolled back (the rollback's own outcome does not matter: the first
// failure is the one reported) and the failure goes on.
template <typename F>
auto in_transaction(SQLite::Database& db, F&& body) {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      sqlite_step([&] { db.exec("COMMIT"); });
    } else {
      auto result = body();
      sqlite_step([&] { db.exec("COMMIT"); });
      return result;
    }
  } catch (...) {
    if (sqlite3_get_autocommit(db.getHandle()) == 0) sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace tidewharf::core::db
