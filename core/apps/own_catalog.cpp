#include "core/apps/own_catalog.hpp"

#include "core/apps/catalog_parse_error.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/note_text.hpp"
#include "core/host_resolver/uuid.hpp"
#include "json/error.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_APPS_OWN_CATALOG_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::apps {

nlohmann::json serialize_catalog_entry(const TidewharfCatalogEntry& entry) { return json::to_value(entry); }

std::vector<NewSourceTemplate> own_catalog_entry_to_template(std::vector<TidewharfCatalogEntry> entries,
                                                             const std::string& source_id) {
  std::vector<NewSourceTemplate> out;
  out.reserve(entries.size());
  for (auto& entry : entries) {
    NewSourceTemplate t;
    t.raw = serialize_catalog_entry(entry);
    t.id = host_resolver::random_uuid_v4();
    t.source_id = source_id;
    t.content_hash = compute_template_content_hash(
        entry.config, entry.compose_content ? std::optional<std::string_view>(*entry.compose_content) : std::nullopt);
    if (entry.note) {
      std::string note = sanitize_note_text(*entry.note);
      if (!note.empty()) t.note_text = std::move(note);
    }
    t.external_id = std::move(entry.external_id);
    t.kind = std::move(entry.kind);
    t.name = std::move(entry.name);
    t.description = std::move(entry.description);
    t.tags = std::move(entry.tags);
    t.config = std::move(entry.config);
    t.variables = std::move(entry.variables);
    t.icon_url = std::move(entry.icon_url);
    t.website = std::move(entry.website);
    t.category = std::move(entry.category);
    t.compose_content = std::move(entry.compose_content);
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<NewSourceTemplate> parse_own_catalog(std::string_view text, const std::string& source_id) {
  TidewharfCatalog catalog;
  try {
    catalog = json::read_text<TidewharfCatalog>(text);
  } catch (const json::Error& e) {
    throw CatalogParseError(e.what());
  }
  if (catalog.schema_version != own_catalog_schema_version) {
    throw CatalogParseError("unsupported schemaVersion " + std::to_string(catalog.schema_version));
  }
  return own_catalog_entry_to_template(std::move(catalog.templates), source_id);
}

}  // namespace tidewharf::core::apps
