#pragma once

// Prepared statements kept for reuse on a long-lived connection. A query run
// on every call (host lookups) then skips SQLite's parse and plan.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <memory>
#include <string>

struct sqlite3;

namespace tidewharf::core::db {

// The prepared statements of one connection, by SQL text. Made right after
// the connection is opened and destroyed before it is closed (a connection
// with statements left unfinalized does not close); while it exists,
// reuse_statement on that connection takes its statements from here. Used
// only on the thread that owns the connection.
class StatementCache {
 public:
  explicit StatementCache(SQLite::Database& db);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

 private:
  friend class ReusedStatement;
  struct Entry {
    std::unique_ptr<SQLite::Statement> statement;
    bool in_use = false;
  };
  ::sqlite3* handle_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// A statement ready to bind and step. On a connection with a StatementCache
// it is the cached one, its bindings cleared; it is reset when this handle
// goes, so that it holds no read snapshot between uses. Elsewhere, or when
// the cached one is in use already, it is a fresh statement of its own.
class ReusedStatement {
 public:
  ReusedStatement(SQLite::Database& db, const std::string& sql);
  ~ReusedStatement();
  ReusedStatement(const ReusedStatement&) = delete;
  ReusedStatement& operator=(const ReusedStatement&) = delete;

  SQLite::Statement& operator*() { return *statement_; }
  SQLite::Statement* operator->() { return statement_; }

 private:
  std::unique_ptr<SQLite::Statement> owned_;
  bool* in_use_ = nullptr;
  SQLite::Statement* statement_ = nullptr;
};

}  // namespace tidewharf::core::db
