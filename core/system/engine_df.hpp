#pragma once

// The engine's GET /system/df answer as the disk-usage rows are built from
// it, under the engine's own member names: its images, containers and
// volumes are the summaries the image, container and volume families read;
// only the build cache entries and a volume's usage data are its own.
// Members the engine omits take the defaults below; others are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/container/container_model.hpp"
#include "core/image/image_records.hpp"
#include "core/volume/volume_model.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::system {

using EngineDfImage = image::EngineImageSummary;
using EngineDfContainer = container::ContainerSummary;
using EngineDfVolume = volume::EngineVolume;

// A volume's "UsageData" (held as a JSON value in EngineVolume).
struct EngineVolumeUsage {
  std::int64_t size = -1;
  std::int64_t ref_count = -1;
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
inline constexpr auto record<core_sys::EngineVolumeUsage> = record_def<core_sys::EngineVolumeUsage>(
    "VolumeUsageData", field("Size", &core_sys::EngineVolumeUsage::size).defaulted(),
    field("RefCount", &core_sys::EngineVolumeUsage::ref_count).defaulted());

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
  X(core_sys::EngineVolumeUsage) \
  X(core_sys::EngineDfBuildCache) \
  X(core_sys::EngineDf)
TIDEWHARF_CORE_SYSTEM_ENGINE_DF_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
