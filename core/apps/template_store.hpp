#pragma once

// The template sources and their imported templates in the application
// database. Every function runs on the caller's connection and thread and
// throws db::DbError (its Sqlite case) on a database failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/apps/template_records.hpp"

namespace tidewharf::core::apps {

// The version of the normalisers that every row written now carries.
inline constexpr std::int64_t current_normalizer_version = 2;

std::optional<TemplateSource> get_template_source(SQLite::Database& db, const std::string& id);
// Ordered by kind, then name.
std::vector<TemplateSource> list_template_sources_rows(SQLite::Database& db);
std::optional<SourceTemplate> get_source_template(SQLite::Database& db, const std::string& id);
// Ordered by name; all sources when none is given.
std::vector<SourceTemplate> list_source_templates_rows(SQLite::Database& db,
                                                       const std::optional<std::string>& source_id);
std::int64_t count_source_templates(SQLite::Database& db, const std::string& source_id);

// Inserts the source, or updates everything but its kind and last success.
int upsert_template_source(SQLite::Database& db, const TemplateSource& source);
// The cascade removes its templates and detaches its installed apps.
int delete_template_source_row(SQLite::Database& db, const std::string& id);
int record_source_sync_error(SQLite::Database& db, const std::string& id, const std::string& message);

// Replaces every template of the source in one transaction and records the
// success; all or nothing. A repeated external id is skipped (the first
// wins) and logged. Returns the number skipped.
std::size_t replace_source_templates(SQLite::Database& db, const std::string& source_id,
                                     const std::vector<NewSourceTemplate>& templates,
                                     const std::optional<std::string>& etag,
                                     const std::optional<std::string>& last_modified);

}  // namespace tidewharf::core::apps
