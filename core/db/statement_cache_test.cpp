#include "core/db/statement_cache.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace tidewharf::core::db {
namespace {

std::string name_of(SQLite::Database& db, const std::string& id) {
  ReusedStatement q(db, "SELECT name FROM hosts WHERE id = ?1");
  q->bind(1, id);
  return q->executeStep() ? q->getColumn(0).getString() : std::string("(none)");
}

// Whether any statement of the connection is in the middle of a run (and
// so holds a read snapshot).
bool any_statement_busy(SQLite::Database& db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.getHandle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(db.getHandle(), s)) {
    if (sqlite3_stmt_busy(s)) return true;
  }
  return false;
}

TEST(StatementCache, ReusesOneStatementPerQueryAndLeavesItIdle) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE hosts (id TEXT PRIMARY KEY, name TEXT); INSERT INTO hosts VALUES ('a', 'Alpha'), ('b', 'Beta')");
  StatementCache cache(db);

  EXPECT_EQ(name_of(db, "a"), "Alpha");
  EXPECT_FALSE(any_statement_busy(db));
  EXPECT_EQ(name_of(db, "b"), "Beta");
  EXPECT_EQ(name_of(db, "zz"), "(none)");
  // One prepared statement served all three.
  int statements = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.getHandle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(db.getHandle(), s)) {
    ++statements;
  }
  EXPECT_EQ(statements, 1);

  // The same query while the cached one is running gets a statement of its
  // own, and neither disturbs the other.
  ReusedStatement outer(db, "SELECT name FROM hosts WHERE id = ?1");
  outer->bind(1, "a");
  ASSERT_TRUE(outer->executeStep());
  EXPECT_EQ(name_of(db, "b"), "Beta");
  EXPECT_EQ(outer->getColumn(0).getString(), "Alpha");
}

TEST(StatementCache, AConnectionWithoutACacheGetsFreshStatements) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE hosts (id TEXT PRIMARY KEY, name TEXT); INSERT INTO hosts VALUES ('a', 'Alpha')");
  EXPECT_EQ(name_of(db, "a"), "Alpha");
  EXPECT_EQ(sqlite3_next_stmt(db.getHandle(), nullptr), nullptr);
}

}  // namespace
}  // namespace tidewharf::core::db
