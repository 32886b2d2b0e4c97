#pragma once

// The parts of the engine's GET /system/df answer the disk-usage rows are
// built from, under the engine's own member names. Members the engine omits
// take the defaults below; others are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::system {

struct EngineDfImage {
  std::string id;
  std::optional<std::vector<std::string>> repo_tags;
  std::int64_t size = 0;
  std::int64_t shared_size = 0;
  std::int64_t containers = 0;
};

struct EngineDfContainer {
  std::optional<std::string> id;
  std::optional<std::vector<std::string>> names;
  std::optional<std::string> image;
  std::optional<std::int64_t> size_rw;
  std::optional<std::int64_t> size_root_fs;
  std::optional<std::string> state;
};

struct EngineVolumeUsage {
  std::int64_t size = -1;
  std::int64_t ref_count = -1;
};

struct EngineDfVolume {
  std::string name;
  std::string driver;
  std::optional<EngineVolumeUsage> usage_data;
};

struct EngineDfBuildCache {
  std::optional<std::string> id;
  std::optional<std::string> type;
  std::optional<std::int64_t> size;
  std::optional<bool> in_use;
  std::optional<bool> shared;
  std::optional<std::string> created_at;
};

struct EngineDf {
  std::optional<std::vector<EngineDfImage>> images;
  std::optional<std::vector<EngineDfContainer>> containers;
  std::optional<std::vector<EngineDfVolume>> volumes;
  std::optional<std::vector<EngineDfBuildCache>> build_cache;
};

}  // namespace tidewharf::core::system

namespace tidewharf::json {

namespace core_sys = core::system;

template <>
inline constexpr auto record<core_sys::EngineDfImage> = record_def<core_sys::EngineDfImage>(
    "ImageSummary", field("Id", &core_sys::EngineDfImage::id).defaulted(),
    field("RepoTags", &core_sys::EngineDfImage::repo_tags), field("Size", &core_sys::EngineDfImage::size).defaulted(),
    field("SharedSize", &core_sys::EngineDfImage::shared_size).defaulted(),
    field("Containers", &core_sys::EngineDfImage::containers).defaulted());

template <>
inline constexpr auto record<core_sys::EngineDfContainer> = record_def<core_sys::EngineDfContainer>(
    "ContainerSummary", field("Id", &core_sys::EngineDfContainer::id),
    field("Names", &core_sys::EngineDfContainer::names), field("Image", &core_sys::EngineDfContainer::image),
    field("SizeRw", &core_sys::EngineDfContainer::size_rw),
    field("SizeRootFs", &core_sys::EngineDfContainer::size_root_fs),
    field("State", &core_sys::EngineDfContainer::state));

template <>
inline constexpr auto record<core_sys::EngineVolumeUsage> = record_def<core_sys::EngineVolumeUsage>(
    "VolumeUsageData", field("Size", &core_sys::EngineVolumeUsage::size).defaulted(),
    field("RefCount", &core_sys::EngineVolumeUsage::ref_count).defaulted());

template <>
inline constexpr auto record<core_sys::EngineDfVolume> = record_def<core_sys::EngineDfVolume>(
    "Volume", field("Name", &core_sys::EngineDfVolume::name).defaulted(),
    field("Driver", &core_sys::EngineDfVolume::driver).defaulted(),
    field("UsageData", &core_sys::EngineDfVolume::usage_data));

template <>
inline constexpr auto record<core_sys::EngineDfBuildCache> = record_def<core_sys::EngineDfBuildCache>(
    "BuildCache", field("ID", &core_sys::EngineDfBuildCache::id), field("Type", &core_sys::EngineDfBuildCache::type),
    field("Size", &core_sys::EngineDfBuildCache::size), field("InUse", &core_sys::EngineDfBuildCache::in_use),
    field("Shared", &core_sys::EngineDfBuildCache::shared),
    field("CreatedAt", &core_sys::EngineDfBuildCache::created_at));

template <>
inline constexpr auto record<core_sys::EngineDf> = record_def<core_sys::EngineDf>(
    "SystemDataUsageResponse", field("Images", &core_sys::EngineDf::images),
    field("Containers", &core_sys::EngineDf::containers), field("Volumes", &core_sys::EngineDf::volumes),
    field("BuildCache", &core_sys::EngineDf::build_cache));

// Compiled once, in engine_df.cpp.
#define TIDEWHARF_CORE_SYSTEM_ENGINE_DF_RECORDS(X) \
  X(core_sys::EngineDfImage) \
  X(core_sys::EngineDfContainer) \
  X(core_sys::EngineVolumeUsage) \
  X(core_sys::EngineDfVolume) \
  X(core_sys::EngineDfBuildCache) \
  X(core_sys::EngineDf)
TIDEWHARF_CORE_SYSTEM_ENGINE_DF_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
