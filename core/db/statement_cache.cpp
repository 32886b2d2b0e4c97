#include "core/db/statement_cache.hpp"

#include <mutex>

namespace tidewharf::core::db {
namespace {

// The caches of the open connections. Each is used by its connection's own
// thread only; the lock guards the registry itself.
std::mutex registry_mutex;
std::map<::sqlite3*, StatementCache*>& registry() {
  static std::map<::sqlite3*, StatementCache*> caches;
  return caches;
}

}  // namespace

StatementCache::StatementCache(SQLite::Database& db) : handle_(db.getHandle()) {
  std::lock_guard lock(registry_mutex);
  registry()[handle_] = this;
}

StatementCache::~StatementCache() {
  std::lock_guard lock(registry_mutex);
  registry().erase(handle_);
}

ReusedStatement::ReusedStatement(SQLite::Database& db, const std::string& sql) {
  StatementCache* cache = nullptr;
  {
    std::lock_guard lock(registry_mutex);
    const auto found = registry().find(db.getHandle());
    if (found != registry().end()) cache = found->second;
  }
  if (cache != nullptr) {
    auto& entry = cache->entries_[sql];
    if (!entry.in_use) {
      if (!entry.statement) {
        entry.statement = std::make_unique<SQLite::Statement>(db, sql);
      } else {
        entry.statement->clearBindings();
      }
      entry.in_use = true;
      in_use_ = &entry.in_use;
      statement_ = entry.statement.get();
      return;
    }
  }
  owned_ = std::make_unique<SQLite::Statement>(db, sql);
  statement_ = owned_.get();
}

ReusedStatement::~ReusedStatement() {
  if (in_use_ == nullptr) return;
  // Its result (the step's error, already reported to the caller) is of no
  // further use; what matters is that the statement holds nothing.
  (void)statement_->tryReset();
  *in_use_ = false;
}

}  // namespace tidewharf::core::db
