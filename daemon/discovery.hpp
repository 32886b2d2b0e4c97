#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::daemon {

inline constexpr const char* kDiscoveryFileName = "daemon-ipc.json";
inline constexpr const char* kDaemonVersion = "0.1.0";

// The endpoint record of "daemon-ipc.json": where the daemon listens and the
// token callers present.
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

class DaemonContext;

std::filesystem::path discovery_file_path(const std::filesystem::path& data_dir);

// Version 1, our process id, the port, the context's token and start time.
IpcDiscovery build_discovery_record(const DaemonContext& context, std::uint16_t port);

// The record as the file holds it: pretty JSON, two-space indent, members in
// declaration order, no line end after the closing brace.
std::string discovery_text(const IpcDiscovery& record);

// Creates the parent folder when missing, then replaces the file atomically,
// owner-only (it holds the token), so a reader never sees a partial file.
// Throws DaemonError.
void write_discovery_file(const std::filesystem::path& path, const IpcDiscovery& record);

}  // namespace tidewharf::daemon

namespace tidewharf::json {

template <>
inline constexpr auto record<daemon::IpcDiscovery> = record_def<daemon::IpcDiscovery>(
    "IpcDiscovery", field("version", &daemon::IpcDiscovery::version), field("pid", &daemon::IpcDiscovery::pid),
    field("port", &daemon::IpcDiscovery::port), field("token", &daemon::IpcDiscovery::token),
    field("startedAt", &daemon::IpcDiscovery::started_at),
    field("guiVersion", &daemon::IpcDiscovery::gui_version).defaulted().skip_if_empty(),
    field("serverVersion", &daemon::IpcDiscovery::server_version).defaulted().skip_if_empty(),
    field("serverKind", &daemon::IpcDiscovery::server_kind).defaulted().skip_if_empty());

// Compiled once, in discovery.cpp.
#define TIDEWHARF_DAEMON_DISCOVERY_RECORDS(X) \
  X(daemon::IpcDiscovery)
TIDEWHARF_DAEMON_DISCOVERY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
