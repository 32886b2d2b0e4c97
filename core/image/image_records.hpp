/*
 * Pairs four plain structs with record definitions that bind each member to a JSON key and say how
 * a missing value is handled. The image calls read engine replies into these structs and write
 * them back with json::to_value, so the field lists decide what callers receive. A new member
 * needs both a struct member and a field line, or it is neither read nor written. A new record
 * type must also join the macro list at the end, which is expanded here and again in
 * image_records.cpp.
 */
#pragma once

// The engine's image objects as this system passes them on: the members
// below under the engine's own names. Optional members the engine did not
// send are left out of what is written; members beyond these are dropped.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::image {

using StringList = std::vector<std::string>;
using Labels = std::map<std::string, std::string>;

// One element of the /images/json reply. Plain members go with defaulted() fields below, so a
// reply without them is still read; optional ones can tell "not sent" from an empty value.
struct EngineImageSummary {
  std::string id;
  std::string parent_id;
  std::optional<StringList> repo_tags;
  std::optional<StringList> repo_digests;
  // The zero initialisers matter, since a default-constructed summary would otherwise hold
  // indeterminate numbers.
  std::int64_t created = 0;
  std::int64_t size = 0;
  std::int64_t shared_size = 0;
  // Optional, unlike the sizes above, so that it can be left out of the output and not show up as
  // a false 0.
  std::optional<std::int64_t> virtual_size;
  std::optional<Labels> labels;
  std::int64_t containers = 0;
  // Held as raw JSON: no record describes what is inside, so nested members are passed on without
  // selection.
  std::optional<nlohmann::json> manifests;
};

// The /images/{name}/json reply. Every member is optional and every field below is skipped when
// empty, so a reply with only an Id is written back with only an Id.
struct EngineImageInspect {
  std::optional<std::string> id;
  std::optional<StringList> repo_tags;
  std::optional<StringList> repo_digests;
  std::optional<std::string> parent;
  std::optional<std::string> comment;
  // Text here, while the summary and the history entry hold Created as a number; the two forms
  // can't share a type.
  std::optional<std::string> created;
  std::optional<std::string> docker_version;
  std::optional<std::string> author;
  // Raw JSON, like graph_driver, root_fs and metadata below. Dropping unknown members works on the
  // top level only: an unlisted key such as ContainerConfig disappears, but whatever is inside
  // Config is kept.
  std::optional<nlohmann::json> config;
  std::optional<std::string> architecture;
  std::optional<std::string> variant;
  std::optional<std::string> os;
  std::optional<std::string> os_version;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> virtual_size;
  std::optional<nlohmann::json> graph_driver;
  std::optional<nlohmann::json> root_fs;
  std::optional<nlohmann::json> metadata;
};

// One element of the /images/{name}/history reply. Only tags is optional; the other members fall
// back to an empty string or 0.
struct EngineHistoryEntry {
  std::string id;
  std::int64_t created = 0;
  std::string created_by;
  std::optional<StringList> tags;
  std::int64_t size = 0;
  std::string comment;
};

// One element of the /images/search reply. A missing star_count stays missing, so it can't be
// mistaken for 0 stars, while missing flags count as false.
struct EngineSearchResult {
  std::optional<std::string> description;
  bool is_official = false;
  bool is_automated = false;
  std::string name;
  std::optional<std::int64_t> star_count;
};

}  // namespace tidewharf::core::image

namespace tidewharf::json {

namespace core_image = core::image;

// Three kinds of field are used. defaulted() accepts a reply without the key, skip_if_empty()
// leaves an empty optional out of the output, and RepoTags, RepoDigests and Labels have neither
// mark, as callers expect to find those keys.
template <>
inline constexpr auto record<core_image::EngineImageSummary> = record_def<core_image::EngineImageSummary>(
    "ImageSummary", field("Id", &core_image::EngineImageSummary::id).defaulted(),
    field("ParentId", &core_image::EngineImageSummary::parent_id).defaulted(),
    field("RepoTags", &core_image::EngineImageSummary::repo_tags),
    field("RepoDigests", &core_image::EngineImageSummary::repo_digests),
    field("Created", &core_image::EngineImageSummary::created).defaulted(),
    field("Size", &core_image::EngineImageSummary::size).defaulted(),
    field("SharedSize", &core_image::EngineImageSummary::shared_size).defaulted(),
    field("VirtualSize", &core_image::EngineImageSummary::virtual_size).skip_if_empty(),
    field("Labels", &core_image::EngineImageSummary::labels),
    field("Containers", &core_image::EngineImageSummary::containers).defaulted(),
    field("Manifests", &core_image::EngineImageSummary::manifests).skip_if_empty());

// The keys must match the engine's spelling exactly, as in "RootFS" for root_fs. Keep
// skip_if_empty() on new optional members, or replies without them would no longer come back in
// the same shape.
template <>
inline constexpr auto record<core_image::EngineImageInspect> = record_def<core_image::EngineImageInspect>(
    "ImageInspect", field("Id", &core_image::EngineImageInspect::id).skip_if_empty(),
    field("RepoTags", &core_image::EngineImageInspect::repo_tags).skip_if_empty(),
    field("RepoDigests", &core_image::EngineImageInspect::repo_digests).skip_if_empty(),
    field("Parent", &core_image::EngineImageInspect::parent).skip_if_empty(),
    field("Comment", &core_image::EngineImageInspect::comment).skip_if_empty(),
    field("Created", &core_image::EngineImageInspect::created).skip_if_empty(),
    field("DockerVersion", &core_image::EngineImageInspect::docker_version).skip_if_empty(),
    field("Author", &core_image::EngineImageInspect::author).skip_if_empty(),
    field("Config", &core_image::EngineImageInspect::config).skip_if_empty(),
    field("Architecture", &core_image::EngineImageInspect::architecture).skip_if_empty(),
    field("Variant", &core_image::EngineImageInspect::variant).skip_if_empty(),
    field("Os", &core_image::EngineImageInspect::os).skip_if_empty(),
    field("OsVersion", &core_image::EngineImageInspect::os_version).skip_if_empty(),
    field("Size", &core_image::EngineImageInspect::size).skip_if_empty(),
    field("VirtualSize", &core_image::EngineImageInspect::virtual_size).skip_if_empty(),
    field("GraphDriver", &core_image::EngineImageInspect::graph_driver).skip_if_empty(),
    field("RootFS", &core_image::EngineImageInspect::root_fs).skip_if_empty(),
    field("Metadata", &core_image::EngineImageInspect::metadata).skip_if_empty());

// Tags is the one field without defaulted(), matching the one optional member of the struct.
template <>
inline constexpr auto record<core_image::EngineHistoryEntry> = record_def<core_image::EngineHistoryEntry>(
    "HistoryResponseItem", field("Id", &core_image::EngineHistoryEntry::id).defaulted(),
    field("Created", &core_image::EngineHistoryEntry::created).defaulted(),
    field("CreatedBy", &core_image::EngineHistoryEntry::created_by).defaulted(),
    field("Tags", &core_image::EngineHistoryEntry::tags),
    field("Size", &core_image::EngineHistoryEntry::size).defaulted(),
    field("Comment", &core_image::EngineHistoryEntry::comment).defaulted());

// The keys are lower case with underscores, unlike those of the other records, because the
// engine's search reply is written that way. A result without a description comes back without
// that key.
template <>
inline constexpr auto record<core_image::EngineSearchResult> = record_def<core_image::EngineSearchResult>(
    "ImageSearchResponseItem", field("description", &core_image::EngineSearchResult::description).skip_if_empty(),
    field("is_official", &core_image::EngineSearchResult::is_official).defaulted(),
    field("is_automated", &core_image::EngineSearchResult::is_automated).defaulted(),
    field("name", &core_image::EngineSearchResult::name).defaulted(),
    field("star_count", &core_image::EngineSearchResult::star_count).skip_if_empty());

// Compiled once, in image_records.cpp.
#define TIDEWHARF_CORE_IMAGE_IMAGE_RECORDS_RECORDS(X) \
  X(core_image::EngineImageSummary) \
  X(core_image::EngineImageInspect) \
  X(core_image::EngineHistoryEntry) \
  X(core_image::EngineSearchResult)
// Expands the list with the extern form, so that files including this header use the copy compiled
// in image_records.cpp. Both expansions read the same list, which keeps declarations and
// instantiations in step.
TIDEWHARF_CORE_IMAGE_IMAGE_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
