#pragma once

// What the orchestrator hands the collectors: the staged entries, one
// container to collect, and what every collector of a run shares.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::gui::services::diagnostic {

struct StagedFile {
  std::string zip_path;  // "/" separators
  std::filesystem::path local_path;
  std::uint64_t size_bytes = 0;
};

struct ContainerTarget {
  std::optional<nlohmann::json> inspect;  // only for a single-container target
  std::string id;
  std::string name;
  std::string short_id;
};

struct CollectorContext {
  core::engine::EngineClient client;
  std::filesystem::path staging_dir;
  core::host_resolver::EngineKind engine_kind = core::host_resolver::EngineKind::Unknown;
};

}  // namespace tidewharf::gui::services::diagnostic
