/*
 * Maps the template_sources and source_templates tables to the record structs through prepared
 * SQLite statements. Reads of a table share one column list and one row converter and differ only
 * in the WHERE and ORDER BY text they append. Single-statement writes return the number of rows
 * they touched. A catalogue import goes through replace_source_templates, which swaps a source's
 * templates and stamps its success inside one transaction.
 */
#include "core/apps/template_store.hpp"

#include <SQLiteCpp/Statement.h>

#include <set>

#include "core/apps/store_columns.hpp"
#include "core/db/sqlite_step.hpp"
#include "json/writer.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::apps {

namespace {

// source_of finds columns by name, so their order here is free, but each name it asks for must be
// listed. Callers append a tail that has to begin with a space.
constexpr const char* source_columns =
    "SELECT id, name, kind, url, format, enabled, etag, last_modified, last_synced_at, last_success_at, sync_error "
    "FROM template_sources";

// raw_json and normalizer_version are written by the import but not read back here, as
// SourceTemplate has no member for them.
constexpr const char* template_columns =
    "SELECT id, source_id, external_id, kind, name, description, icon_url, website, category, tags_json, note_text, "
    "config_json, compose_content, variables_json, content_hash, compat_warnings_json, updated_at "
    "FROM source_templates";

TemplateSource source_of(const SQLite::Statement& q) {
  return TemplateSource{.id = text_column(q, "id"),
                        .name = text_column(q, "name"),
                        .kind = text_column(q, "kind"),
                        .url = text_column(q, "url"),
                        .format = text_column(q, "format"),
                        .enabled = integer_column(q, "enabled") != 0,
                        .etag = optional_text_column(q, "etag"),
                        .last_modified = optional_text_column(q, "last_modified"),
                        .last_synced_at = optional_text_column(q, "last_synced_at"),
                        .last_success_at = optional_text_column(q, "last_success_at"),
                        .sync_error = optional_text_column(q, "sync_error")};
}

// Bad text in the list columns reads as an empty list; only the
// configuration must parse.
template <class T>
std::vector<T> list_or_empty(const std::optional<std::string>& text) {
  // A NULL column gives an empty list without reaching the parser.
  if (!text) return {};
  try {
    return json::read_text<std::vector<T>>(*text);
  } catch (const json::Error&) {
    // Only parse errors are absorbed. The column was already read before the call, so a database
    // failure there still reaches the caller.
    return {};
  }
}

SourceTemplate template_of(const SQLite::Statement& q) {
  // Read apart from the initialisers below, which leave t.config at its default until the parse
  // succeeds, so that a parse failure can be translated on its own.
  const std::string config = text_column(q, "config_json");
  SourceTemplate t{.id = text_column(q, "id"),
                   .source_id = text_column(q, "source_id"),
                   .external_id = text_column(q, "external_id"),
                   .kind = text_column(q, "kind"),
                   .name = text_column(q, "name"),
                   .description = text_column(q, "description"),
                   .icon_url = optional_text_column(q, "icon_url"),
                   .website = optional_text_column(q, "website"),
                   .category = optional_text_column(q, "category"),
                   .tags = list_or_empty<std::string>(optional_text_column(q, "tags_json")),
                   .note_text = optional_text_column(q, "note_text"),
                   .compose_content = optional_text_column(q, "compose_content"),
                   .variables = list_or_empty<VariableDecl>(optional_text_column(q, "variables_json")),
                   .content_hash = text_column(q, "content_hash"),
                   .compat_warnings = list_or_empty<CompatWarning>(optional_text_column(q, "compat_warnings_json")),
                   .updated_at = text_column(q, "updated_at")};
  try {
    t.config = parse_canonical_config(config);
  } catch (const json::Error& e) {
    // Callers expect db::DbError and nothing else, so an unreadable configuration is reported as a
    // column of the wrong type. One such row makes a whole list read fail, not just its own entry.
    throw db::DbError::sqlite(db::SqliteError::column_type("config_json", std::string("a CanonicalConfig: ") + e.what()));
  }
  return t;
}

}  // namespace

std::optional<TemplateSource> get_template_source(SQLite::Database& db, const std::string& id) {
  auto q = prepare(db, std::string(source_columns) + " WHERE id=?");
  q.bind(1, id);
  // An unknown id gives an empty optional, not an error.
  return one_row<TemplateSource>(q, source_of);
}

std::vector<TemplateSource> list_template_sources_rows(SQLite::Database& db) {
  auto q = prepare(db, std::string(source_columns) + " ORDER BY kind, name");
  return all_rows<TemplateSource>(q, source_of);
}

std::optional<SourceTemplate> get_source_template(SQLite::Database& db, const std::string& id) {
  auto q = prepare(db, std::string(template_columns) + " WHERE id=?");
  q.bind(1, id);
  return one_row<SourceTemplate>(q, template_of);
}

std::vector<SourceTemplate> list_source_templates_rows(SQLite::Database& db,
                                                       const std::optional<std::string>& source_id) {
  // The placeholder exists only in the filtered text, so the bind below must depend on the same
  // condition; binding a parameter that is not there is an error.
  auto q = prepare(db, std::string(template_columns) + (source_id ? " WHERE source_id=? ORDER BY name" : " ORDER BY name"));
  if (source_id) q.bind(1, *source_id);
  return all_rows<SourceTemplate>(q, template_of);
}

std::int64_t count_source_templates(SQLite::Database& db, const std::string& source_id) {
  auto q = prepare(db, "SELECT COUNT(*) FROM source_templates WHERE source_id=?");
  q.bind(1, source_id);
  // COUNT without GROUP BY yields exactly one row, even for an unknown source, so the result of
  // executeStep needs no test and the answer is then 0.
  return db::sqlite_step([&] {
    q.executeStep();
    return q.getColumn(0).getInt64();
  });
}

int upsert_template_source(SQLite::Database& db, const TemplateSource& s) {
  // Updating in place keeps the source's templates, which a delete and reinsert would lose to the
  // cascade. kind is bound but counts only for a new row: passing "external" for a stored
  // "official" leaves "official". s.last_success_at is ignored, while an empty etag or
  // last_modified erases the stored one.
  auto q = prepare(db,
                   "INSERT INTO template_sources (id, name, kind, url, format, enabled, etag, last_modified, "
                   "last_synced_at, sync_error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT(id) DO UPDATE SET name=excluded.name, url=excluded.url, format=excluded.format, "
                   "enabled=excluded.enabled, etag=excluded.etag, last_modified=excluded.last_modified, "
                   "last_synced_at=excluded.last_synced_at, sync_error=excluded.sync_error, "
                   "updated_at=CURRENT_TIMESTAMP");
  q.bind(1, s.id);
  q.bind(2, s.name);
  q.bind(3, s.kind);
  q.bind(4, s.url);
  q.bind(5, s.format);
  q.bind(6, s.enabled ? 1 : 0);
  bind_optional(q, 7, s.etag);
  bind_optional(q, 8, s.last_modified);
  bind_optional(q, 9, s.last_synced_at);
  bind_optional(q, 10, s.sync_error);
  return run(q);
}

int delete_template_source_row(SQLite::Database& db, const std::string& id) {
  auto q = prepare(db, "DELETE FROM template_sources WHERE id=?");
  q.bind(1, id);
  return run(q);
}

// Leaves the validators, last_success_at and the imported templates as they are, so the last good
// catalogue stays readable. An unknown id changes nothing and returns 0.
int record_source_sync_error(SQLite::Database& db, const std::string& id, const std::string& message) {
  auto q = prepare(db,
                   "UPDATE template_sources SET last_synced_at=CURRENT_TIMESTAMP, sync_error=?, "
                   "updated_at=CURRENT_TIMESTAMP WHERE id=?");
  q.bind(1, message);
  q.bind(2, id);
  return run(q);
}

std::size_t replace_source_templates(SQLite::Database& db, const std::string& source_id,
                                     const std::vector<NewSourceTemplate>& templates,
                                     const std::optional<std::string>& etag,
                                     const std::optional<std::string>& last_modified) {
  // in_transaction is handed a transaction that is already open and ends it. DEFERRED takes no
  // lock until the first statement needs one. The caller must not be inside a transaction, since
  // SQLite refuses a nested BEGIN.
  db::sqlite_step([&] { db.exec("BEGIN DEFERRED"); });
  return db::in_transaction(db, [&] { return db::sqlite_step([&] {
    // Clears this source only; rows of other sources stay even where external ids are equal. If a
    // later step throws, the rollback brings the deleted rows back.
    auto remove = prepare(db, "DELETE FROM source_templates WHERE source_id=?");
    remove.bind(1, source_id);
    run(remove);

    auto insert = prepare(db,
                          "INSERT INTO source_templates (id, source_id, external_id, kind, name, description, "
                          "icon_url, website, category, tags_json, note_text, config_json, compose_content, "
                          "variables_json, raw_json, content_hash, compat_warnings_json, normalizer_version) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::set<std::string, std::less<>> written;
    std::size_t skipped = 0;
    for (const auto& t : templates) {
      // The second part of the result is false when the id is already in the set. External ids x,
      // x, y, x write the first x and y and leave skipped at 2.
      if (!written.insert(t.external_id).second) {
        ++skipped;
        platform::module_logger("tidewharf_core::apps::sources_repo")
            ->warn("skipping template with duplicate external_id within source source_id={} external_id={}",
                   source_id, t.external_id);
        continue;
      }
      // One statement serves all rows. SQLite accepts new bindings only after a reset, and
      // clearing the old ones keeps a value of the previous template from lingering in a column
      // that is not bound again.
      insert.reset();
      insert.clearBindings();
      insert.bind(1, t.id);
      insert.bind(2, source_id);
      insert.bind(3, t.external_id);
      insert.bind(4, t.kind);
      insert.bind(5, t.name);
      insert.bind(6, t.description);
      bind_optional(insert, 7, t.icon_url);
      bind_optional(insert, 8, t.website);
      bind_optional(insert, 9, t.category);
      insert.bind(10, json::to_text(t.tags));
      bind_optional(insert, 11, t.note_text);
      insert.bind(12, write_canonical_config_json(t.config));
      bind_optional(insert, 13, t.compose_content);
      insert.bind(14, write_variable_decls_json(t.variables));
      insert.bind(15, json::write(t.raw));
      insert.bind(16, t.content_hash);
      insert.bind(17, write_compat_warnings_json(t.compat_warnings));
      // Marks the row as current, so renormalize_stale_templates passes it over.
      insert.bind(18, current_normalizer_version);
      run(insert);
    }

    // Part of the same transaction, so new validators are never stored without the templates they
    // belong to. Both times come from one statement and are therefore equal.
    auto success = prepare(db,
                           "UPDATE template_sources SET etag=?, last_modified=?, last_synced_at=CURRENT_TIMESTAMP, "
                           "last_success_at=CURRENT_TIMESTAMP, sync_error=NULL, updated_at=CURRENT_TIMESTAMP "
                           "WHERE id=?");
    bind_optional(success, 1, etag);
    bind_optional(success, 2, last_modified);
    success.bind(3, source_id);
    run(success);
    return skipped;
  }); });
}

}  // namespace tidewharf::core::apps
