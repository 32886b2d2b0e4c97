#pragma once

#include <string>

namespace SQLite {
class Exception;
}

namespace tidewharf::core::db {

// An error of the SQLite access layer, as the error types carry it: the
// result codes for callers that act on them (SQLITE_BUSY, ...) and SQLite's
// own text, shown unchanged.
struct SqliteError {
  int code = 0;           // the primary result code
  int extended_code = 0;  // the extended result code
  std::string message;

  static SqliteError from(const SQLite::Exception& e);
  // A column that holds another type than the reader expects.
  static SqliteError column_type(const std::string& column, const std::string& expected);
};

}  // namespace tidewharf::core::db
