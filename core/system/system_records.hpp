#pragma once

// The result records of the system family, the image and volume prunes and
// the small records the desktop program sends its front-end. Each is written
// as a JSON value (json::to_value, sorted keys) or as compact text in
// declaration order (json::to_text); no member is ever left out or null.

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::system {

struct PruneCategoryResult {
  std::uint64_t count = 0;
  std::int64_t space_reclaimed = 0;
  friend bool operator==(const PruneCategoryResult&, const PruneCategoryResult&) = default;
};

struct SystemPruneResult {
  PruneCategoryResult containers;
  PruneCategoryResult images;
  PruneCategoryResult networks;  // never reclaims space
  PruneCategoryResult volumes;
  PruneCategoryResult build_cache;
  std::int64_t total_reclaimed = 0;
  friend bool operator==(const SystemPruneResult&, const SystemPruneResult&) = default;
};

struct DiskUsageImage {
  std::string id;
  std::string repository;
  std::string tag;
  std::int64_t size = 0;
  std::int64_t shared_size = 0;
  std::int64_t unique_size = 0;
  std::int64_t containers = 0;
  friend bool operator==(const DiskUsageImage&, const DiskUsageImage&) = default;
};

struct DiskUsageContainer {
  std::string id;
  std::vector<std::string> names;
  std::string image;
  std::int64_t size_rw = 0;
  std::int64_t size_root_fs = 0;
  std::string state;
  friend bool operator==(const DiskUsageContainer&, const DiskUsageContainer&) = default;
};

struct DiskUsageVolume {
  std::string name;
  std::string driver;
  std::int64_t size = -1;       // -1: the engine sent no usage data
  std::int64_t ref_count = -1;  // likewise
  friend bool operator==(const DiskUsageVolume&, const DiskUsageVolume&) = default;
};

struct DiskUsageBuildCache {
  std::string id;
  std::string type;
  std::int64_t size = 0;
  bool in_use = false;
  bool shared = false;
  std::string created_at;
  friend bool operator==(const DiskUsageBuildCache&, const DiskUsageBuildCache&) = default;
};

struct SystemDfResult {
  std::vector<DiskUsageImage> images;
  std::vector<DiskUsageContainer> containers;
  std::vector<DiskUsageVolume> volumes;
  std::vector<DiskUsageBuildCache> build_cache;
  friend bool operator==(const SystemDfResult&, const SystemDfResult&) = default;
};

struct PruneImagesResult {
  std::vector<std::string> images_deleted;  // "" for an entry that was only untagged
  std::int64_t space_reclaimed = 0;
  friend bool operator==(const PruneImagesResult&, const PruneImagesResult&) = default;
};

struct PruneVolumeResult {
  std::vector<std::string> volumes_deleted;
  std::int64_t space_reclaimed = 0;
  friend bool operator==(const PruneVolumeResult&, const PruneVolumeResult&) = default;
};

struct ImageStats {
  std::uint32_t total = 0;
  std::int64_t size = 0;
  std::int32_t in_use = 0;
};

// Where the k3d program came from: our managed download or the system's own.
enum class K3dStatus { Managed, System };

}  // namespace tidewharf::core::system

namespace tidewharf::json {

namespace core_sys = core::system;

template <>
inline constexpr auto record<core_sys::PruneCategoryResult> = record_def<core_sys::PruneCategoryResult>(
    "PruneCategoryResult", field("count", &core_sys::PruneCategoryResult::count),
    field("spaceReclaimed", &core_sys::PruneCategoryResult::space_reclaimed));

template <>
inline constexpr auto record<core_sys::SystemPruneResult> = record_def<core_sys::SystemPruneResult>(
    "SystemPruneResult", field("containers", &core_sys::SystemPruneResult::containers),
    field("images", &core_sys::SystemPruneResult::images), field("networks", &core_sys::SystemPruneResult::networks),
    field("volumes", &core_sys::SystemPruneResult::volumes), field("buildCache", &core_sys::SystemPruneResult::build_cache),
    field("totalReclaimed", &core_sys::SystemPruneResult::total_reclaimed));

template <>
inline constexpr auto record<core_sys::DiskUsageImage> = record_def<core_sys::DiskUsageImage>(
    "DiskUsageImage", field("id", &core_sys::DiskUsageImage::id), field("repository", &core_sys::DiskUsageImage::repository),
    field("tag", &core_sys::DiskUsageImage::tag), field("size", &core_sys::DiskUsageImage::size),
    field("sharedSize", &core_sys::DiskUsageImage::shared_size), field("uniqueSize", &core_sys::DiskUsageImage::unique_size),
    field("containers", &core_sys::DiskUsageImage::containers));

template <>
inline constexpr auto record<core_sys::DiskUsageContainer> = record_def<core_sys::DiskUsageContainer>(
    "DiskUsageContainer", field("id", &core_sys::DiskUsageContainer::id), field("names", &core_sys::DiskUsageContainer::names),
    field("image", &core_sys::DiskUsageContainer::image), field("sizeRw", &core_sys::DiskUsageContainer::size_rw),
    field("sizeRootFs", &core_sys::DiskUsageContainer::size_root_fs), field("state", &core_sys::DiskUsageContainer::state));

template <>
inline constexpr auto record<core_sys::DiskUsageVolume> = record_def<core_sys::DiskUsageVolume>(
    "DiskUsageVolume", field("name", &core_sys::DiskUsageVolume::name), field("driver", &core_sys::DiskUsageVolume::driver),
    field("size", &core_sys::DiskUsageVolume::size), field("refCount", &core_sys::DiskUsageVolume::ref_count));

template <>
inline constexpr auto record<core_sys::DiskUsageBuildCache> = record_def<core_sys::DiskUsageBuildCache>(
    "DiskUsageBuildCache", field("id", &core_sys::DiskUsageBuildCache::id), field("type", &core_sys::DiskUsageBuildCache::type),
    field("size", &core_sys::DiskUsageBuildCache::size), field("inUse", &core_sys::DiskUsageBuildCache::in_use),
    field("shared", &core_sys::DiskUsageBuildCache::shared), field("createdAt", &core_sys::DiskUsageBuildCache::created_at));

template <>
inline constexpr auto record<core_sys::SystemDfResult> = record_def<core_sys::SystemDfResult>(
    "SystemDfResult", field("images", &core_sys::SystemDfResult::images),
    field("containers", &core_sys::SystemDfResult::containers), field("volumes", &core_sys::SystemDfResult::volumes),
    field("buildCache", &core_sys::SystemDfResult::build_cache));

template <>
inline constexpr auto record<core_sys::PruneImagesResult> = record_def<core_sys::PruneImagesResult>(
    "PruneImagesResult", field("images_deleted", &core_sys::PruneImagesResult::images_deleted),
    field("space_reclaimed", &core_sys::PruneImagesResult::space_reclaimed));

template <>
inline constexpr auto record<core_sys::PruneVolumeResult> = record_def<core_sys::PruneVolumeResult>(
    "PruneVolumeResult", field("volumes_deleted", &core_sys::PruneVolumeResult::volumes_deleted),
    field("space_reclaimed", &core_sys::PruneVolumeResult::space_reclaimed));

template <>
inline constexpr auto record<core_sys::ImageStats> = record_def<core_sys::ImageStats>(
    "ImageStats", field("total", &core_sys::ImageStats::total), field("size", &core_sys::ImageStats::size),
    field("in_use", &core_sys::ImageStats::in_use));

template <>
inline constexpr auto enumeration<core_sys::K3dStatus> = enum_values<core_sys::K3dStatus>("K3dStatus", "managed", "system");

// Compiled once, in system_records.cpp.
#define TIDEWHARF_CORE_SYSTEM_SYSTEM_RECORDS_RECORDS(X) \
  X(core_sys::PruneCategoryResult) \
  X(core_sys::SystemPruneResult) \
  X(core_sys::DiskUsageImage) \
  X(core_sys::DiskUsageContainer) \
  X(core_sys::DiskUsageVolume) \
  X(core_sys::DiskUsageBuildCache) \
  X(core_sys::SystemDfResult) \
  X(core_sys::PruneImagesResult) \
  X(core_sys::PruneVolumeResult) \
  X(core_sys::ImageStats)
TIDEWHARF_CORE_SYSTEM_SYSTEM_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
