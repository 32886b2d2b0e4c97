#pragma once

// The program's own catalogue format: templates already in canonical form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/apps/canonical_config.hpp"
#include "core/apps/template_records.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::apps {

struct TidewharfCatalogEntry {
  std::string external_id;
  std::string kind;
  std::string name;
  std::string description;
  std::optional<std::string> icon_url;
  std::optional<std::string> website;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> note;
  CanonicalConfig config;
  std::optional<std::string> compose_content;
  std::vector<VariableDecl> variables;
  friend bool operator==(const TidewharfCatalogEntry&, const TidewharfCatalogEntry&) = default;
};

struct TidewharfCatalog {
  std::uint32_t schema_version = 0;
  std::vector<TidewharfCatalogEntry> templates;
};

inline constexpr std::uint32_t own_catalog_schema_version = 1;

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

template <>
inline constexpr auto record<core::apps::TidewharfCatalogEntry> = record_def<core::apps::TidewharfCatalogEntry>(
    "TidewharfCatalogEntry", field("externalId", &core::apps::TidewharfCatalogEntry::external_id),
    field("kind", &core::apps::TidewharfCatalogEntry::kind), field("name", &core::apps::TidewharfCatalogEntry::name),
    field("description", &core::apps::TidewharfCatalogEntry::description).defaulted(),
    field("icon_url", &core::apps::TidewharfCatalogEntry::icon_url),
    field("website", &core::apps::TidewharfCatalogEntry::website),
    field("category", &core::apps::TidewharfCatalogEntry::category),
    field("tags", &core::apps::TidewharfCatalogEntry::tags).defaulted(),
    field("note", &core::apps::TidewharfCatalogEntry::note),
    field("config", &core::apps::TidewharfCatalogEntry::config),
    field("compose_content", &core::apps::TidewharfCatalogEntry::compose_content),
    field("variables", &core::apps::TidewharfCatalogEntry::variables).defaulted());

template <>
inline constexpr auto record<core::apps::TidewharfCatalog> = record_def<core::apps::TidewharfCatalog>(
    "TidewharfCatalog", field("schemaVersion", &core::apps::TidewharfCatalog::schema_version),
    field("templates", &core::apps::TidewharfCatalog::templates));

// Compiled once, in own_catalog.cpp.
#define TIDEWHARF_CORE_APPS_OWN_CATALOG_RECORDS(X) \
  X(core::apps::TidewharfCatalogEntry)             \
  X(core::apps::TidewharfCatalog)
TIDEWHARF_CORE_APPS_OWN_CATALOG_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::core::apps {

// The entry as a value tree, every object keyed in byte order.
nlohmann::json serialize_catalog_entry(const TidewharfCatalogEntry& entry);

// One store template per entry, in list order; nothing is dropped.
std::vector<NewSourceTemplate> own_catalog_entry_to_template(std::vector<TidewharfCatalogEntry> entries,
                                                             const std::string& source_id);

// Reads the whole document, then checks its version. Throws
// CatalogParseError.
std::vector<NewSourceTemplate> parse_own_catalog(std::string_view text, const std::string& source_id);

}  // namespace tidewharf::core::apps
