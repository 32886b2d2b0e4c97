/*
 * Plain data carriers between a catalogue import, the SQLite store and JSON. An import fills
 * NewSourceTemplate, the store writes it as a row, and a later read returns that row as
 * SourceTemplate, without the raw entry but with its update time. The record tables map
 * TemplateSource and SourceTemplate to JSON keys. A new persistent field has to be added to the
 * struct, its record table and the store's SQL together.
 */
#pragma once

// A followed catalogue and the templates imported from it, as the store
// reads them and the front-end receives them.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/apps/canonical_config.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::apps {

struct TemplateSource {
  std::string id;
  std::string name;
  std::string kind;
  std::string url;
  std::string format;
  bool enabled = true;
  // The validators of the last imported catalogue. replace_source_templates overwrites both, even
  // with null, so an import without them clears the old ones.
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  // Moves on a failed attempt too, while record_source_sync_error leaves last_success_at alone;
  // after a failure the two can differ.
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_success_at;
  // The text of the last recorded failure; a successful import sets it back to null.
  std::optional<std::string> sync_error;
  friend bool operator==(const TemplateSource&, const TemplateSource&) = default;
};

struct SourceTemplate {
  std::string id;
  std::string source_id;
  // Distinguishes templates within one source only: two sources may both hold "x".
  std::string external_id;
  std::string kind;
  std::string name;
  std::string description;
  std::optional<std::string> icon_url;
  std::optional<std::string> website;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> note_text;
  CanonicalConfig config;
  std::optional<std::string> compose_content;
  std::vector<VariableDecl> variables;
  std::string content_hash;
  std::vector<CompatWarning> compat_warnings;
  std::string updated_at;
  friend bool operator==(const SourceTemplate&, const SourceTemplate&) = default;
};

// One template an import hands to the store; `raw` is the entry as the
// source gave it.
struct NewSourceTemplate {
  std::string id;
  // The store does not read this member: replace_source_templates files each row under its own
  // source_id argument.
  std::string source_id;
  std::string external_id;
  std::string kind;
  std::string name;
  std::string description;
  std::vector<std::string> tags;
  CanonicalConfig config;
  std::vector<VariableDecl> variables;
  std::string content_hash;
  std::vector<CompatWarning> compat_warnings;
  std::optional<std::string> icon_url;
  std::optional<std::string> website;
  std::optional<std::string> category;
  std::optional<std::string> note_text;
  std::optional<std::string> compose_content;
  // Kept in the row as raw_json, so that a stale row can be normalised again from it without a new
  // download.
  nlohmann::json raw;
};

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

// The quoted names are the keys the front-end sees, so a member can be renamed freely but a key
// cannot.
template <>
inline constexpr auto record<core::apps::TemplateSource> = record_def<core::apps::TemplateSource>(
    "TemplateSource", field("id", &core::apps::TemplateSource::id), field("name", &core::apps::TemplateSource::name),
    field("kind", &core::apps::TemplateSource::kind), field("url", &core::apps::TemplateSource::url),
    field("format", &core::apps::TemplateSource::format), field("enabled", &core::apps::TemplateSource::enabled),
    field("etag", &core::apps::TemplateSource::etag),
    field("lastModified", &core::apps::TemplateSource::last_modified),
    field("lastSyncedAt", &core::apps::TemplateSource::last_synced_at),
    field("lastSuccessAt", &core::apps::TemplateSource::last_success_at),
    field("syncError", &core::apps::TemplateSource::sync_error));

template <>
inline constexpr auto record<core::apps::SourceTemplate> = record_def<core::apps::SourceTemplate>(
    "SourceTemplate", field("id", &core::apps::SourceTemplate::id),
    field("sourceId", &core::apps::SourceTemplate::source_id),
    field("externalId", &core::apps::SourceTemplate::external_id),
    field("kind", &core::apps::SourceTemplate::kind), field("name", &core::apps::SourceTemplate::name),
    field("description", &core::apps::SourceTemplate::description),
    field("iconUrl", &core::apps::SourceTemplate::icon_url),
    field("website", &core::apps::SourceTemplate::website),
    field("category", &core::apps::SourceTemplate::category), field("tags", &core::apps::SourceTemplate::tags),
    field("noteText", &core::apps::SourceTemplate::note_text),
    field("config", &core::apps::SourceTemplate::config),
    field("composeContent", &core::apps::SourceTemplate::compose_content),
    field("variables", &core::apps::SourceTemplate::variables),
    field("contentHash", &core::apps::SourceTemplate::content_hash),
    field("compatWarnings", &core::apps::SourceTemplate::compat_warnings),
    field("updatedAt", &core::apps::SourceTemplate::updated_at));

// Compiled once, in template_records.cpp.
#define TIDEWHARF_CORE_APPS_TEMPLATE_RECORDS_RECORDS(X) \
  X(core::apps::TemplateSource)                         \
  X(core::apps::SourceTemplate)
// This line and template_records.cpp expand the same list, so a record added there is declared and
// instantiated together.
TIDEWHARF_CORE_APPS_TEMPLATE_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
