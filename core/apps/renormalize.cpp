#include "core/apps/renormalize.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/apps/content_hash.hpp"
#include "core/apps/portainer_payload.hpp"
#include "core/apps/store_columns.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/sqlite_step.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::apps {

namespace {

struct StaleTemplateRow {
  std::string id;
  std::string raw_json;
  std::optional<std::string> compose_content;
  std::string source_id;
  std::string source_format;
};

std::vector<StaleTemplateRow> stale_rows(SQLite::Database& db) {
  auto q = prepare(db,
                   "SELECT t.id AS id, t.raw_json AS raw_json, t.compose_content AS compose_content, "
                   "s.id AS source_id, s.format AS format FROM source_templates t "
                   "JOIN template_sources s ON s.id = t.source_id WHERE t.normalizer_version < ?");
  q.bind(1, current_normalizer_version);
  std::vector<StaleTemplateRow> out;
  db::sqlite_step([&] {
    while (q.executeStep()) {
      out.push_back({text_column(q, "id"), text_column(q, "raw_json"), optional_text_column(q, "compose_content"),
                     text_column(q, "source_id"), text_column(q, "format")});
    }
  });
  return out;
}

// The stored raw entry read again; none when it no longer reads.
std::optional<PortainerPair> reread(const std::string& raw_json) {
  try {
    nlohmann::json raw = json::parse(raw_json);
    if (!raw.is_object()) return std::nullopt;
    PortainerEntry entry = read_portainer_entry(raw);
    return PortainerPair{std::move(entry), std::move(raw)};
  } catch (const json::Error&) {
    // The row waits for the next sync of its source instead.
    return std::nullopt;
  }
}

}  // namespace

RenormalizeOutcome renormalize_stale_templates(SQLite::Database& db, const CatalogHosts& settings) {
  const std::vector<StaleTemplateRow> rows = stale_rows(db);
  db::sqlite_step([&] { db.exec("BEGIN DEFERRED"); });
  return db::in_transaction(db, [&] {
    return db::sqlite_step([&] {
      RenormalizeOutcome outcome;
      std::set<std::string> deferred_sources;
      auto update = prepare(db,
                            "UPDATE source_templates SET kind=?, icon_url=?, category=?, tags_json=?, note_text=?, "
                            "config_json=?, variables_json=?, content_hash=?, compat_warnings_json=?, "
                            "normalizer_version=?, updated_at=CURRENT_TIMESTAMP WHERE id=?");
      for (const auto& row : rows) {
        std::optional<PortainerPair> pair;
        if (row.source_format == "portainer-v2") pair = reread(row.raw_json);
        if (!pair) {
          deferred_sources.insert(row.source_id);
          ++outcome.deferred;
          continue;
        }
        NormalizedTemplate t = normalize_portainer_template(std::move(pair->first), std::move(pair->second), settings);
        std::string hash;
        if (row.compose_content) {
          t.kind = "stack";
          hash = compute_template_content_hash(t.config, *row.compose_content);
          std::erase_if(t.compat_warnings, [](const CompatWarning& w) { return w.field == "repository"; });
        } else {
          hash = compute_template_content_hash(t.config);
        }
        update.reset();
        update.clearBindings();
        update.bind(1, t.kind);
        bind_optional(update, 2, t.icon_url);
        bind_optional(update, 3, t.category);
        update.bind(4, json::to_text(t.tags));
        bind_optional(update, 5, t.note_text);
        update.bind(6, write_canonical_config_json(t.config));
        update.bind(7, write_variable_decls_json(t.variables));
        update.bind(8, hash);
        update.bind(9, write_compat_warnings_json(t.compat_warnings));
        update.bind(10, current_normalizer_version);
        update.bind(11, row.id);
        update.exec();
        ++outcome.upgraded;
      }
      auto clear = prepare(db, "UPDATE template_sources SET etag=NULL, last_modified=NULL WHERE id=?");
      for (const auto& id : deferred_sources) {
        clear.reset();
        clear.bind(1, id);
        clear.exec();
      }
      return outcome;
    });
  });
}

}  // namespace tidewharf::core::apps
