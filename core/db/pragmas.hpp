#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace tidewharf::core::db {

// The database file in the data folder.
inline constexpr const char* kDatabaseFileName = "tidewharf.db";

// Every connection to the database file is opened read-write, creating the
// file, with URI names accepted and without SQLite's per-connection mutex:
// a connection is used by one thread at a time.
extern const int kOpenFlags;
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Opens a connection with kOpenFlags. A missing file is created owner-only
// (0600) first, since the database holds credentials; SQLite gives its -wal
// and -shm files the same mode. Throws SQLite::Exception.
SQLite::Database open_connection(const std::filesystem::path& path);

// The settings every connection gets right after opening, before any other
// statement: the busy timeout, WAL (retried while another connection holds
// the file), synchronous NORMAL and foreign keys. Throws the SQLite::Exception
// of the step that failed; the caller discards the connection.
void sqlite_pragmas(SQLite::Database& db);

// open_connection followed by sqlite_pragmas.
SQLite::Database open_database(const std::filesystem::path& path);

// The clock the busy retry waits on; tests substitute their own.
struct RetryClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  static RetryClock system();
};

// Runs `step` until it succeeds. An SQLITE_BUSY failure is retried after
// 5 ms, doubling to at most 100 ms, until kBusyTimeout has passed since the
// first attempt; then, and for any other failure, the exception propagates.
void retry_while_busy(const std::function<void()>& step, const RetryClock& clock = RetryClock::system());

}  // namespace tidewharf::core::db
