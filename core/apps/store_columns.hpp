#pragma once

// Column access of the catalogue store: by name, with the column type
// checked, failures as db::DbError.

#include <cstdint>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace tidewharf::core::apps {

SQLite::Statement prepare(SQLite::Database& db, const std::string& sql);

std::string text_column(const SQLite::Statement& q, const char* name);
std::optional<std::string> optional_text_column(const SQLite::Statement& q, const char* name);
std::int64_t integer_column(const SQLite::Statement& q, const char* name);

void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value);

}  // namespace tidewharf::core::apps
