#include "core/db/pragmas.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <string>
#include <thread>

namespace tidewharf::core::db {
namespace {

// Names SQLite does not treat as a file of the file system.
bool is_plain_file_path(const std::string& path) {
  return !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0;
}

void create_private_file_if_missing(const std::filesystem::path& path) {
  if (!is_plain_file_path(path.string())) return;
  // Failures other than "exists" are left for SQLite's open to report.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

const int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

SQLite::Database open_connection(const std::filesystem::path& path) {
  create_private_file_if_missing(path);
  return SQLite::Database(path.string(), kOpenFlags);
}

RetryClock RetryClock::system() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

void retry_while_busy(const std::function<void()>& step, const RetryClock& clock) {
  const auto deadline = clock.now() + kBusyTimeout;
  std::chrono::milliseconds delay{5};
  for (;;) {
    try {
      step();
      return;
    } catch (const SQLite::Exception& e) {
      if ((e.getErrorCode() & 0xff) != SQLITE_BUSY || clock.now() >= deadline) throw;
    }
    clock.sleep(delay);
    delay = std::min(delay * 2, std::chrono::milliseconds{100});
  }
}

void sqlite_pragmas(SQLite::Database& db) {
  db.setBusyTimeout(static_cast<int>(kBusyTimeout.count()));
  // Switching to WAL needs a moment without other users of the file, which
  // the busy handler does not always wait for; only this step is retried.
  retry_while_busy([&] { db.exec("PRAGMA journal_mode = WAL"); });
  db.exec("PRAGMA synchronous = NORMAL");
  db.exec("PRAGMA foreign_keys = ON");
}

SQLite::Database open_database(const std::filesystem::path& path) {
  SQLite::Database db = open_connection(path);
  sqlite_pragmas(db);
  return db;
}

}  // namespace tidewharf::core::db
