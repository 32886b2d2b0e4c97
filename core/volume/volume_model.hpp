#pragma once

// The engine's volume object as this system passes it on: the members below
// under the engine's names; members the engine adds beyond them are dropped.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::volume {

struct EngineVolume {
  std::string name;
  std::string driver;
  std::string mountpoint;
  std::optional<std::string> created_at;
  std::optional<nlohmann::json> status;
  std::optional<std::map<std::string, std::string>> labels;
  std::string scope;
  std::optional<nlohmann::json> cluster_volume;
  std::optional<std::map<std::string, std::string>> options;
  std::optional<nlohmann::json> usage_data;
};

struct EngineVolumeList {
  std::optional<std::vector<EngineVolume>> volumes;
};

}  // namespace tidewharf::core::volume

namespace tidewharf::json {

namespace core_volume = core::volume;

template <>
inline constexpr auto record<core_volume::EngineVolume> = record_def<core_volume::EngineVolume>(
    "Volume", field("Name", &core_volume::EngineVolume::name).defaulted(),
    field("Driver", &core_volume::EngineVolume::driver).defaulted(),
    field("Mountpoint", &core_volume::EngineVolume::mountpoint).defaulted(),
    field("CreatedAt", &core_volume::EngineVolume::created_at).skip_if_empty(),
    field("Status", &core_volume::EngineVolume::status).skip_if_empty(),
    field("Labels", &core_volume::EngineVolume::labels),
    field("Scope", &core_volume::EngineVolume::scope).defaulted(),
    field("ClusterVolume", &core_volume::EngineVolume::cluster_volume).skip_if_empty(),
    field("Options", &core_volume::EngineVolume::options),
    field("UsageData", &core_volume::EngineVolume::usage_data).skip_if_empty());

template <>
inline constexpr auto record<core_volume::EngineVolumeList> = record_def<core_volume::EngineVolumeList>(
    "VolumeListResponse", field("Volumes", &core_volume::EngineVolumeList::volumes));

// Compiled once, in volume_model.cpp.
#define TIDEWHARF_CORE_VOLUME_VOLUME_MODEL_RECORDS(X) \
  X(core_volume::EngineVolume) \
  X(core_volume::EngineVolumeList)
TIDEWHARF_CORE_VOLUME_VOLUME_MODEL_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
