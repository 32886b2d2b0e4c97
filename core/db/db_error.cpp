/*
 * Builds every database error with its display text composed once, at construction, so what() only
 * returns a pointer into a stored string. Each factory pairs one Kind with the payload type that
 * belongs to it. The constructor does not check that pairing, so a new kind needs a factory that
 * keeps the two in step.
 */
#include "core/db/db_error.hpp"

#include <utility>

namespace tidewharf::core::db {

DbError::DbError(Kind kind, Payload payload, std::string display)
    : kind_(kind), payload_(std::move(payload)), display_(std::move(display)) {}

DbError DbError::io(error::IoError e) {
  // The text is copied out first, since the next line moves e into the payload.
  std::string display = e.message;
  return {Kind::Io, std::move(e), std::move(display)};
}

DbError DbError::sqlite(SqliteError e) {
  std::string display = e.message;
  return {Kind::Sqlite, std::move(e), std::move(display)};
}

DbError DbError::checksum_length(std::int64_t version, std::size_t length) {
  return {Kind::ChecksumLength, ChecksumLengthInfo{version, length},
          "checksum length for version " + std::to_string(version) + " is " + std::to_string(length) +
              ", expected 48"};
}

DbError DbError::checksum_mismatch(std::int64_t version, std::string expected, std::string got) {
  // Both hex strings are read here, before the return below moves them away.
  std::string display = "checksum mismatch for version " + std::to_string(version) + ": expected " +
                        expected + ", got " + got;
  return {Kind::ChecksumMismatch, ChecksumMismatchInfo{version, std::move(expected), std::move(got)},
          std::move(display)};
}

DbError DbError::dirty_migration_row(std::int64_t version, std::string description) {
  std::string display = std::string("dirty ") + kSqlPluginName + " migration row at version " +
                        std::to_string(version) + " (" + description + ")";
  return {Kind::DirtyMigrationRow, DirtyRowInfo{version, std::move(description)}, std::move(display)};
}

DbError DbError::data_dir(std::optional<error::IoError> io) {
  // Without an I/O error there is no text to borrow, so a fixed one stands in.
  std::string display = io ? io->message : "OS user data_dir unavailable";
  return {Kind::DataDir, DataDirInfo{std::move(io)}, std::move(display)};
}

}  // namespace tidewharf::core::db
