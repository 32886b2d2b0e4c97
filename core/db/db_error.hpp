#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "core/db/sqlite_error.hpp"
#include "core/error/io_error.hpp"

namespace tidewharf::core::db {

// The core database error: of the migration reconcile and of the
// repositories (whose failures are its Sqlite variant).
class DbError : public std::exception {
 public:
  enum class Kind { Io, Sqlite, ChecksumLength, ChecksumMismatch, DirtyMigrationRow, DataDir };

  struct ChecksumLengthInfo {
    std::int64_t version;
    std::size_t length;
  };
  struct ChecksumMismatchInfo {
    std::int64_t version;
    std::string expected;  // hex of the checksum of the text this program carries
    std::string got;       // hex of the stored checksum
  };
  struct DirtyRowInfo {
    std::int64_t version;
    std::string description;
  };
  // No I/O error means the system has no per-user data folder.
  struct DataDirInfo {
    std::optional<error::IoError> io;
  };

  static DbError io(error::IoError e);
  static DbError sqlite(SqliteError e);
  static DbError checksum_length(std::int64_t version, std::size_t length);
  static DbError checksum_mismatch(std::int64_t version, std::string expected, std::string got);
  static DbError dirty_migration_row(std::int64_t version, std::string description);
  static DbError data_dir(std::optional<error::IoError> io);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return display_.c_str(); }

  const SqliteError* sqlite_error() const { return std::get_if<SqliteError>(&payload_); }
  const error::IoError* io_error() const { return std::get_if<error::IoError>(&payload_); }

 private:
  using Payload = std::variant<error::IoError, SqliteError, ChecksumLengthInfo, ChecksumMismatchInfo,
                               DirtyRowInfo, DataDirInfo>;
  DbError(Kind kind, Payload payload, std::string display);

  Kind kind_;
  Payload payload_;
  std::string display_;
};

// The same error under the name the schema-version runner's callers use.
using SchemaBaselineError = DbError;

// The short name of the desktop program's SQL plug-in, which owns the
// bookkeeping table of the baseline series; it appears in the dirty-row text.
inline constexpr const char* kSqlPluginName = "sql-plugin";

}  // namespace tidewharf::core::db
