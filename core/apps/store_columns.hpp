#pragma once

// Column access of the catalogue store: by name, with the column type
// checked, failures as db::DbError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/db/sqlite_step.hpp"

namespace tidewharf::core::apps {

SQLite::Statement prepare(SQLite::Database& db, const std::string& sql);

std::string text_column(const SQLite::Statement& q, const char* name);
std::optional<std::string> optional_text_column(const SQLite::Statement& q, const char* name);
std::int64_t integer_column(const SQLite::Statement& q, const char* name);

void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value);

// Every row, or the first one, read by `row`.
template <class T, class Row>
std::vector<T> all_rows(SQLite::Statement& q, Row row) {
  std::vector<T> out;
  db::sqlite_step([&] {
    while (q.executeStep()) out.push_back(row(q));
  });
  return out;
}

template <class T, class Row>
std::optional<T> one_row(SQLite::Statement& q, Row row) {
  return db::sqlite_step([&]() -> std::optional<T> {
    if (!q.executeStep()) return std::nullopt;
    return row(q);
  });
}

// Executes the statement; the number of rows changed.
inline int run(SQLite::Statement& q) {
  return db::sqlite_step([&] { return q.exec(); });
}

}  // namespace tidewharf::core::apps
