#pragma once

// The engine's answers to the prune requests, under its own member names.
// Lists the engine sends as null or omits read as none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::system {

struct EngineImageDeleteItem {
  std::optional<std::string> untagged;
  std::optional<std::string> deleted;
};

struct EnginePruneResponse {
  std::optional<std::vector<std::string>> containers_deleted;
  std::optional<std::vector<EngineImageDeleteItem>> images_deleted;
  std::optional<std::vector<std::string>> networks_deleted;
  std::optional<std::vector<std::string>> volumes_deleted;
  std::optional<std::int64_t> space_reclaimed;
};

}  // namespace tidewharf::core::system

namespace tidewharf::json {

namespace core_sys = core::system;

template <>
inline constexpr auto record<core_sys::EngineImageDeleteItem> = record_def<core_sys::EngineImageDeleteItem>(
    "ImageDeleteResponseItem", field("Untagged", &core_sys::EngineImageDeleteItem::untagged),
    field("Deleted", &core_sys::EngineImageDeleteItem::deleted));

// One record serves the four prune answers: each carries only its own list.
template <>
inline constexpr auto record<core_sys::EnginePruneResponse> = record_def<core_sys::EnginePruneResponse>(
    "PruneResponse", field("ContainersDeleted", &core_sys::EnginePruneResponse::containers_deleted),
    field("ImagesDeleted", &core_sys::EnginePruneResponse::images_deleted),
    field("NetworksDeleted", &core_sys::EnginePruneResponse::networks_deleted),
    field("VolumesDeleted", &core_sys::EnginePruneResponse::volumes_deleted),
    field("SpaceReclaimed", &core_sys::EnginePruneResponse::space_reclaimed));

// Compiled once, in engine_prune.cpp.
#define TIDEWHARF_CORE_SYSTEM_ENGINE_PRUNE_RECORDS(X) \
  X(core_sys::EngineImageDeleteItem) \
  X(core_sys::EnginePruneResponse)
TIDEWHARF_CORE_SYSTEM_ENGINE_PRUNE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
