#include "core/apps/store_columns.hpp"

#include "core/db/sqlite_step.hpp"

namespace tidewharf::core::apps {

SQLite::Statement prepare(SQLite::Database& db, const std::string& sql) {
  return db::sqlite_step([&] { return SQLite::Statement(db, sql); });
}

std::optional<std::string> optional_text_column(const SQLite::Statement& q, const char* name) {
  return db::sqlite_step([&]() -> std::optional<std::string> {
    const SQLite::Column column = q.getColumn(name);
    if (column.isNull()) return std::nullopt;
    if (!column.isText()) throw db::DbError::sqlite(db::SqliteError::column_type(name, "text"));
    return column.getString();
  });
}

std::string text_column(const SQLite::Statement& q, const char* name) {
  auto value = optional_text_column(q, name);
  if (!value) throw db::DbError::sqlite(db::SqliteError::column_type(name, "text"));
  return std::move(*value);
}

std::int64_t integer_column(const SQLite::Statement& q, const char* name) {
  return db::sqlite_step([&] {
    const SQLite::Column column = q.getColumn(name);
    if (!column.isInteger()) throw db::DbError::sqlite(db::SqliteError::column_type(name, "an integer"));
    return column.getInt64();
  });
}

void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value) {
  if (value) {
    q.bind(index, *value);
  } else {
    q.bind(index);
  }
}

}  // namespace tidewharf::core::apps
