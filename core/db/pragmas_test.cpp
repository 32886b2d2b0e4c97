/*
 * Checks the connection settings and file modes on real databases, and the busy retry on a
 * simulated clock. The simulated cases record each requested sleep instead of waiting, so the
 * whole back-off sequence can be compared at once; the locked-file case uses two real connections.
 */
#include "core/db/pragmas.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <vector>

#include "testing/paths.hpp"

namespace tidewharf::core::db {
namespace {

using namespace std::chrono_literals;

// Reads every setting as text, numeric ones included, so one helper serves them all.
std::string pragma_text(SQLite::Database& db, const std::string& name) {
  return db.execAndGet("PRAGMA " + name).getString();
}

TEST(DbPragmas, NewConnectionGetsEverySettingAndAnOwnerOnlyFile) {
  testing::TempDir dir;
  const auto path = dir / "tidewharf.db";
  SQLite::Database db = open_database(path);
  EXPECT_EQ(pragma_text(db, "journal_mode"), "wal");
  // SQLite reports synchronous NORMAL as 1.
  EXPECT_EQ(pragma_text(db, "synchronous"), "1");
  EXPECT_EQ(pragma_text(db, "foreign_keys"), "1");
  EXPECT_EQ(pragma_text(db, "busy_timeout"), "5000");
  // Writing makes sure that the -wal file exists; db has to stay open for the checks below, as
  // closing the last connection normally removes that file.
  db.exec("CREATE TABLE t (x)");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((path.string() + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A step that answers busy a given number of times, on a clock that only
// moves when the retry sleeps.
struct FakeBusy {
  // A negative count means busy on every call.
  int busy_answers;
  int calls = 0;
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;

  // The functions capture this, so the object must stay in place while the clock is in use.
  RetryClock clock() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds d) {
              sleeps.push_back(d);
              now += d;
            }};
  }
  void step() {
    ++calls;
    if (busy_answers < 0 || calls <= busy_answers) throw SQLite::Exception("database is locked", SQLITE_BUSY);
  }
};

TEST(DbPragmas, BusyRetryBacksOffAndStopsAtTheDeadline) {
  FakeBusy three{3};
  retry_while_busy([&] { three.step(); }, three.clock());
  // Three busy answers cost three sleeps; the fourth call succeeds.
  EXPECT_EQ(three.sleeps, (std::vector<std::chrono::milliseconds>{5ms, 10ms, 20ms}));

  FakeBusy always{-1};
  EXPECT_THROW(retry_while_busy([&] { always.step(); }, always.clock()), SQLite::Exception);
  // Checked with ASSERT because the next comparison reads seven elements.
  ASSERT_GE(always.sleeps.size(), 7u);
  // After 80 ms, doubling would give 160, which the cap cuts to 100.
  EXPECT_EQ(std::vector(always.sleeps.begin(), always.sleeps.begin() + 7),
            (std::vector<std::chrono::milliseconds>{5ms, 10ms, 20ms, 40ms, 80ms, 100ms, 100ms}));
  // The first five sleeps add up to 155 ms and 49 more of 100 ms reach 5055, the first failure at
  // or past the 5000 ms deadline.
  EXPECT_GE(always.now - std::chrono::steady_clock::time_point{}, kBusyTimeout);

  FakeBusy none{0};
  retry_while_busy([&] { none.step(); }, none.clock());
  EXPECT_TRUE(none.sleeps.empty());
}

TEST(DbPragmas, OtherFailuresAreNotRetried) {
  // Only its clock is used; the failing step is the lambda below.
  FakeBusy clock{0};
  int calls = 0;
  EXPECT_THROW(retry_while_busy(
                   [&] {
                     ++calls;
                     throw SQLite::Exception("disk I/O error", SQLITE_IOERR);
                   },
                   clock.clock()),
               SQLite::Exception);
  EXPECT_EQ(calls, 1);
}

// Takes about 5 s: the other connection keeps the file locked for the whole
// busy timeout.
TEST(DbPragmas, FileLockedThroughoutGivesTheBusyError) {
  testing::TempDir dir;
  const auto path = dir / "tidewharf.db";
  SQLite::Database holder(path.string(), kOpenFlags);
  holder.exec("CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
  SQLite::Database db = open_connection(path);
  try {
    sqlite_pragmas(db);
    FAIL() << "pragmas applied on a locked file";
  } catch (const SQLite::Exception& e) {
    // The low byte is the primary code, whatever extended code SQLite adds above it.
    EXPECT_EQ(e.getErrorCode() & 0xff, SQLITE_BUSY);
    EXPECT_STREQ(e.what(), "database is locked");
  }
  // The WAL step failed before foreign keys were reached, so the connection is only half
  // configured.
  EXPECT_EQ(pragma_text(db, "foreign_keys"), "0");
  holder.exec("ROLLBACK");
}

}  // namespace
}  // namespace tidewharf::core::db
