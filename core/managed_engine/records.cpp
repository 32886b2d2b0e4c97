/*
 * Compiles the JSON code of the engine records and gives the fixed tool, VM and socket names of
 * each engine. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "core/managed_engine/records.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_MANAGED_ENGINE_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::managed_engine {

std::string_view engine_tool_name(ManagedEngine engine) {
  return engine == ManagedEngine::Colima ? "colima" : "podman";
}

std::string_view engine_vm_name(ManagedEngine engine) {
  return engine == ManagedEngine::Colima ? "default" : "podman-machine-default";
}

std::string_view engine_socket_relative_path(ManagedEngine engine) {
  // Relative on purpose, without a leading slash: the caller joins it to the home folder.
  return engine == ManagedEngine::Colima ? ".colima/default/docker.sock"
                                         : ".local/share/containers/podman/machine/podman.sock";
}

ManagedEngineStatus clone_managed_engine_status(const ManagedEngineStatus& status) {
  // Every member is held by value: the copy owns its own texts.
  return status;
}

}  // namespace tidewharf::core::managed_engine
