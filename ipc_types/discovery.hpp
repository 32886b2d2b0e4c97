#pragma once

// The discovery record a local server publishes in its data folder
// ("daemon-ipc.json" for the daemon): where it listens, the token callers
// present, and who wrote it. The daemon writes it, the command line reads it.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

struct IpcDiscovery {
  std::uint32_t version = 1;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::string token;
  std::string started_at;
  std::optional<std::string> gui_version;
  std::optional<std::string> server_version;
  std::optional<std::string> server_kind;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// The token never appears in a reading error; absent optional texts are
// left out when written.
template <>
inline constexpr auto record<ipc::IpcDiscovery> = record_def<ipc::IpcDiscovery>(
    "IpcDiscovery", field("version", &ipc::IpcDiscovery::version), field("pid", &ipc::IpcDiscovery::pid),
    field("port", &ipc::IpcDiscovery::port), field("token", &ipc::IpcDiscovery::token).redact(),
    field("startedAt", &ipc::IpcDiscovery::started_at),
    field("guiVersion", &ipc::IpcDiscovery::gui_version).defaulted().skip_if_empty(),
    field("serverVersion", &ipc::IpcDiscovery::server_version).defaulted().skip_if_empty(),
    field("serverKind", &ipc::IpcDiscovery::server_kind).defaulted().skip_if_empty());

#define TIDEWHARF_IPC_TYPES_DISCOVERY_RECORDS(X) \
  X(ipc::IpcDiscovery)
TIDEWHARF_IPC_TYPES_DISCOVERY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
