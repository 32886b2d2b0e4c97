/*
 * Fills in the error value from a caught library exception or for a mistyped column.
 */
#include "core/db/sqlite_error.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace tidewharf::core::db {

SqliteError SqliteError::from(const SQLite::Exception& e) {
  // The low byte is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) becomes 5 (SQLITE_BUSY).
  return {e.getErrorCode() & 0xff, e.getExtendedErrorCode(), e.what()};
}

SqliteError SqliteError::column_type(const std::string& column, const std::string& expected) {
  return {SQLITE_MISMATCH, SQLITE_MISMATCH,
          "column " + column + " does not hold " + expected};
}

}  // namespace tidewharf::core::db
