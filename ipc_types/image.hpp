/*
 * Parameters of the image calls, as plain structs with their JSON tables. A call's outer struct
 * carries its required values, and for removing and pruning an optional options struct is nested
 * inside it. Some tables come from the helpers in shapes.hpp, the others are spelled out field by
 * field. The macro list at the end feeds both the extern lines here and the instantiation in
 * image.cpp, so a new struct must be entered there as well.
 */
#pragma once

#include <optional>
#include <string>

#include "ipc_types/shapes.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// list_image takes no parameters.
struct ListImagesParams {};

// The booleans stay none unless given; the image operations decide what
// none means.
struct RemoveImageOptions {
  std::optional<bool> force;
  std::optional<bool> noprune;
  friend bool operator==(const RemoveImageOptions&, const RemoveImageOptions&) = default;
};

struct RemoveImageParams {
  std::string image;
  // None means no options were given, which compares unequal to an options object whose own
  // members are none; code that reads force has to check both levels.
  std::optional<RemoveImageOptions> options;
  friend bool operator==(const RemoveImageParams&, const RemoveImageParams&) = default;
};

struct InspectImageParams {
  std::string image;
  friend bool operator==(const InspectImageParams&, const InspectImageParams&) = default;
};
struct ImageHistoryParams {
  std::string image;
  friend bool operator==(const ImageHistoryParams&, const ImageHistoryParams&) = default;
};

struct SearchImagesParams {
  std::string term;
  friend bool operator==(const SearchImagesParams&, const SearchImagesParams&) = default;
};

struct PruneImagesOptions {
  std::optional<FilterSet> filters;
  friend bool operator==(const PruneImagesOptions&, const PruneImagesOptions&) = default;
};

struct PruneImagesParams {
  // Filters sit two optionals deep: {"options":{}} gives an options value without filters, while
  // {} gives no options at all.
  std::optional<PruneImagesOptions> options;
  friend bool operator==(const PruneImagesParams&, const PruneImagesParams&) = default;
};

struct ExportImageParams {
  std::string image;
  std::string save_path;
  friend bool operator==(const ExportImageParams&, const ExportImageParams&) = default;
};

struct TagImageParams {
  std::string image;
  std::string repo;
  // None and an empty text are distinct: leaving out the key or sending null gives none, sending
  // "" gives an empty tag.
  std::optional<std::string> tag;
  friend bool operator==(const TagImageParams&, const TagImageParams&) = default;
};

struct ImportImageParams {
  std::string source;
  std::optional<bool> quiet;
  friend bool operator==(const ImportImageParams&, const ImportImageParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// No fields, so the table is only a name. It still has to exist for ListImagesParams to be handled
// as a record like the others.
template <>
inline constexpr auto record<ipc::ListImagesParams> = record_def<ipc::ListImagesParams>("ListImagesParams");

template <>
inline constexpr auto record<ipc::RemoveImageOptions> = record_def<ipc::RemoveImageOptions>(
    "RemoveImageOptions", field("force", &ipc::RemoveImageOptions::force),
    field("noprune", &ipc::RemoveImageOptions::noprune));
template <>
inline constexpr auto record<ipc::RemoveImageParams> = record_def<ipc::RemoveImageParams>(
    "RemoveImageParams", field("image", &ipc::RemoveImageParams::image),
    field("options", &ipc::RemoveImageParams::options));

// Inspect and history have the same single member, so one helper builds both tables; the name
// passed in keeps the two records apart.
template <>
inline constexpr auto record<ipc::InspectImageParams> = ipc::image_shape<ipc::InspectImageParams>("InspectImageParams");
template <>
inline constexpr auto record<ipc::ImageHistoryParams> = ipc::image_shape<ipc::ImageHistoryParams>("ImageHistoryParams");

template <>
inline constexpr auto record<ipc::SearchImagesParams> =
    record_def<ipc::SearchImagesParams>("SearchImagesParams", field("term", &ipc::SearchImagesParams::term));

template <>
inline constexpr auto record<ipc::PruneImagesOptions> =
    ipc::filter_set_shape<ipc::PruneImagesOptions>("PruneImagesOptions");
template <>
inline constexpr auto record<ipc::PruneImagesParams> =
    record_def<ipc::PruneImagesParams>("PruneImagesParams", field("options", &ipc::PruneImagesParams::options));

// The key is savePath while the member is save_path; this table is the link between them, so the
// member can be renamed without changing the JSON.
template <>
inline constexpr auto record<ipc::ExportImageParams> = record_def<ipc::ExportImageParams>(
    "ExportImageParams", field("image", &ipc::ExportImageParams::image),
    field("savePath", &ipc::ExportImageParams::save_path));

template <>
inline constexpr auto record<ipc::TagImageParams> = record_def<ipc::TagImageParams>(
    "TagImageParams", field("image", &ipc::TagImageParams::image), field("repo", &ipc::TagImageParams::repo),
    field("tag", &ipc::TagImageParams::tag));

template <>
inline constexpr auto record<ipc::ImportImageParams> = record_def<ipc::ImportImageParams>(
    "ImportImageParams", field("source", &ipc::ImportImageParams::source),
    field("quiet", &ipc::ImportImageParams::quiet));

// Compiled once, in image.cpp.
#define TIDEWHARF_IPC_TYPES_IMAGE_RECORDS(X) \
  X(ipc::ListImagesParams) \
  X(ipc::RemoveImageOptions) \
  X(ipc::RemoveImageParams) \
  X(ipc::InspectImageParams) \
  X(ipc::ImageHistoryParams) \
  X(ipc::SearchImagesParams) \
  X(ipc::PruneImagesOptions) \
  X(ipc::PruneImagesParams) \
  X(ipc::ExportImageParams) \
  X(ipc::TagImageParams) \
  X(ipc::ImportImageParams)
TIDEWHARF_IPC_TYPES_IMAGE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
