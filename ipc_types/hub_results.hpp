/*
 * Result types for the Docker Hub search, image detail and tag listing, with their JSON tables.
 * The two response types each wrap one page of items, and a tag nests its platform images, so
 * reading a page descends from table to table. A table gives the camelCase key that is written
 * and, where the snake_case spelling differs, an alias accepted on reading. Hub text can thus be
 * read straight into these structs and written out again in the camelCase form.
 */
#pragma once

// The Docker Hub answers as the hub calls return them. Every field of a
// result is optional (written as null when absent); keys are camelCase, and
// Docker Hub's own snake_case spelling of a key is read as the same field.
// Unknown keys are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

struct HubSearchResult {
  std::optional<std::string> repo_name;
  std::optional<std::string> short_description;
  std::optional<std::uint64_t> star_count;
  std::optional<std::uint64_t> pull_count;
  std::optional<bool> is_official;
  std::optional<bool> is_automated;
  friend bool operator==(const HubSearchResult&, const HubSearchResult&) = default;
};

// One page of a repository search; next and previous are the Hub's page
// addresses.
struct HubSearchResponse {
  // Not optional: an object without results, such as {"count":1}, fails with missing field
  // `results`, while an empty list is a valid page. The paging members below may be absent.
  std::vector<HubSearchResult> results;
  std::optional<std::uint64_t> count;
  std::optional<std::string> next;
  std::optional<std::string> previous;
  friend bool operator==(const HubSearchResponse&, const HubSearchResponse&) = default;
};

struct HubImageDetail {
  std::optional<std::string> name;
  // Named ns because namespace is a C++ keyword; the JSON key is still namespace.
  std::optional<std::string> ns;
  std::optional<std::string> description;
  std::optional<std::string> full_description;
  std::optional<std::uint64_t> star_count;
  // Unsigned, so a negative count makes the whole read fail instead of wrapping to a huge number.
  std::optional<std::uint64_t> pull_count;
  std::optional<std::string> last_updated;
  std::optional<bool> is_private;
  friend bool operator==(const HubImageDetail&, const HubImageDetail&) = default;
};

// One platform image of a tag.
struct HubTagImage {
  std::optional<std::string> architecture;
  std::optional<std::string> os;
  std::optional<std::uint64_t> size;
  friend bool operator==(const HubTagImage&, const HubTagImage&) = default;
};

struct HubTag {
  std::optional<std::string> name;
  std::optional<std::string> digest;
  std::optional<std::uint64_t> full_size;
  std::optional<std::string> last_updated;
  // None and an empty list are different values: none is written as null, an empty list as [].
  std::optional<std::vector<HubTagImage>> images;
  friend bool operator==(const HubTag&, const HubTag&) = default;
};

struct HubTagsResponse {
  std::vector<HubTag> results;
  std::optional<std::uint64_t> count;
  std::optional<std::string> next;
  std::optional<std::string> previous;
  friend bool operator==(const HubTagsResponse&, const HubTagsResponse&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// Both spellings fill one member, so {"repo_name":"a","repoName":"b"} is refused as a duplicate of
// repoName; the last one does not win. Writing uses the first name: star_count 5 comes back as
// starCount 5.
template <>
inline constexpr auto record<ipc::HubSearchResult> = record_def<ipc::HubSearchResult>(
    "HubSearchResult", field("repoName", &ipc::HubSearchResult::repo_name).alias("repo_name"),
    field("shortDescription", &ipc::HubSearchResult::short_description).alias("short_description"),
    field("starCount", &ipc::HubSearchResult::star_count).alias("star_count"),
    field("pullCount", &ipc::HubSearchResult::pull_count).alias("pull_count"),
    field("isOfficial", &ipc::HubSearchResult::is_official).alias("is_official"),
    field("isAutomated", &ipc::HubSearchResult::is_automated).alias("is_automated"));

// No aliases here, since these keys are single words and read the same in both spellings.
template <>
inline constexpr auto record<ipc::HubSearchResponse> = record_def<ipc::HubSearchResponse>(
    "HubSearchResponse", field("results", &ipc::HubSearchResponse::results),
    field("count", &ipc::HubSearchResponse::count), field("next", &ipc::HubSearchResponse::next),
    field("previous", &ipc::HubSearchResponse::previous));

template <>
inline constexpr auto record<ipc::HubImageDetail> = record_def<ipc::HubImageDetail>(
    "HubImageDetail", field("name", &ipc::HubImageDetail::name), field("namespace", &ipc::HubImageDetail::ns),
    field("description", &ipc::HubImageDetail::description),
    field("fullDescription", &ipc::HubImageDetail::full_description).alias("full_description"),
    field("starCount", &ipc::HubImageDetail::star_count).alias("star_count"),
    field("pullCount", &ipc::HubImageDetail::pull_count).alias("pull_count"),
    field("lastUpdated", &ipc::HubImageDetail::last_updated).alias("last_updated"),
    field("isPrivate", &ipc::HubImageDetail::is_private).alias("is_private"));

template <>
inline constexpr auto record<ipc::HubTagImage> = record_def<ipc::HubTagImage>(
    "HubTagImage", field("architecture", &ipc::HubTagImage::architecture), field("os", &ipc::HubTagImage::os),
    field("size", &ipc::HubTagImage::size));

// Only the two-word keys carry an alias. The order here is the order of the written keys, so
// moving a field changes the output text.
template <>
inline constexpr auto record<ipc::HubTag> = record_def<ipc::HubTag>(
    "HubTag", field("name", &ipc::HubTag::name), field("digest", &ipc::HubTag::digest),
    field("fullSize", &ipc::HubTag::full_size).alias("full_size"),
    field("lastUpdated", &ipc::HubTag::last_updated).alias("last_updated"), field("images", &ipc::HubTag::images));

template <>
inline constexpr auto record<ipc::HubTagsResponse> = record_def<ipc::HubTagsResponse>(
    "HubTagsResponse", field("results", &ipc::HubTagsResponse::results), field("count", &ipc::HubTagsResponse::count),
    field("next", &ipc::HubTagsResponse::next), field("previous", &ipc::HubTagsResponse::previous));

// Compiled once, in hub_results.cpp.
#define TIDEWHARF_IPC_TYPES_HUB_RESULTS_RECORDS(X) \
  X(ipc::HubSearchResult) \
  X(ipc::HubSearchResponse) \
  X(ipc::HubImageDetail) \
  X(ipc::HubTagImage) \
  X(ipc::HubTag) \
  X(ipc::HubTagsResponse)
// Has to stay below the tables: an explicit specialization must be declared before a use that
// would instantiate the primary template.
TIDEWHARF_IPC_TYPES_HUB_RESULTS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
