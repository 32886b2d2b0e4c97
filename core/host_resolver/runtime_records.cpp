/*
 * Maps probe findings and local connection types onto the engine kinds that snapshots report, and
 * turns a probe result into ordered JSON through the record definitions in the header.
 */
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::host_resolver {

EngineKind engine_kind_of(RuntimeKind kind) {
  switch (kind) {
    case RuntimeKind::Docker: return EngineKind::Docker;
    case RuntimeKind::Podman: return EngineKind::Podman;
    case RuntimeKind::Apple: return EngineKind::Apple;
    // Compatible means something answered without being identified, so it shares Unknown with no
    // answer at all.
    case RuntimeKind::Compatible:
    case RuntimeKind::Unknown: break;
  }
  return EngineKind::Unknown;
}

std::optional<EngineKind> static_engine_kind(LocalConnectionType type) {
  switch (type) {
    case LocalConnectionType::Wsl2:
    case LocalConnectionType::Colima: return EngineKind::Docker;
    case LocalConnectionType::AppleContainer: return EngineKind::Apple;
    case LocalConnectionType::PodmanMachine: return EngineKind::Podman;
    // These can lead to any engine, so the caller gets nullopt and has to probe.
    case LocalConnectionType::Socket:
    case LocalConnectionType::Tcp: break;
  }
  return std::nullopt;
}

nlohmann::ordered_json probe_result_json(const RuntimeProbeResult& result) { return json::to_ordered(result); }

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

// The header expands the same list with the extern macro, so a record added to that list is
// covered in both places.
TIDEWHARF_CORE_HOST_RESOLVER_RUNTIME_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
