/*
 * Pins the exact texts of the database and scheduler errors, since callers see them through
 * what(). Each test builds a table of errors with the expected text and walks it in one loop, so a
 * new variant is covered by adding a row.
 */
#include "core/db/db_error.hpp"

#include <gtest/gtest.h>

#include "core/scheduler/scheduler_error.hpp"

namespace tidewharf::core::db {
namespace {

TEST(DbError, TextOfEveryVariant) {
  using K = DbError::Kind;
  // The data-folder error has two rows, with and without an I/O error, because its text comes from
  // a different source in each case. With one, its text is that of the I/O error, so only the kind
  // tells it from an Io error.
  struct Case {
    DbError error;
    K kind;
    std::string text;
  } cases[] = {
      {DbError::io(error::IoError::from(std::make_error_code(std::errc::permission_denied))), K::Io,
       "Permission denied"},
      {DbError::sqlite({5, 5, "database is locked"}), K::Sqlite, "database is locked"},
      {DbError::checksum_length(3, 32), K::ChecksumLength, "checksum length for version 3 is 32, expected 48"},
      {DbError::checksum_mismatch(32, "ab", "cd"), K::ChecksumMismatch,
       "checksum mismatch for version 32: expected ab, got cd"},
      {DbError::dirty_migration_row(7, "init"), K::DirtyMigrationRow,
       "dirty sql-plugin migration row at version 7 (init)"},
      {DbError::data_dir(std::nullopt), K::DataDir, "OS user data_dir unavailable"},
      {DbError::data_dir(error::IoError::from(std::make_error_code(std::errc::read_only_file_system))),
       K::DataDir, "Read-only file system"},
  };
  for (const auto& c : cases) {
    // The expected text is attached to the failure message, as the loop would not otherwise show
    // which row failed.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(std::string(c.error.what()), c.text);
  }
}

TEST(DbError, SchedulerErrorTexts) {
  using scheduler::SchedulerError;
  struct Case {
    SchedulerError error;
    std::string text;
  } cases[] = {
      {SchedulerError::not_found("t1"), "task not found: t1"},
      {SchedulerError::invalid_schedule("bad cron"), "invalid schedule: bad cron"},
      {SchedulerError::invalid_task_kind("nope"), "invalid task kind: nope"},
      {SchedulerError::already_running("t1"), "task is currently running: t1"},
      {SchedulerError::sqlite({1, 1, "no such table: tasks"}), "no such table: tasks"},
      {SchedulerError::decode("timestamp", "trailing input"), "decode timestamp: trailing input"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.error.what()), c.text);
}

}  // namespace
}  // namespace tidewharf::core::db
