#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/backend_host/discovery_file.hpp"
#include "ipc_types/discovery.hpp"

namespace tidewharf::daemon {

inline constexpr const char* kDiscoveryFileName = "daemon-ipc.json";

using ipc::IpcDiscovery;

class DaemonContext;

std::filesystem::path discovery_file_path(const std::filesystem::path& data_dir);

// Version 1, our process id, the port, the context's token and start time.
IpcDiscovery build_discovery_record(const DaemonContext& context, std::uint16_t port);

using core::backend_host::discovery_text;

// Creates the parent folder when missing, then replaces the file atomically,
// owner-only (it holds the token), so a reader never sees a partial file.
// Throws DaemonError.
void write_discovery_file(const std::filesystem::path& path, const IpcDiscovery& record);

}  // namespace tidewharf::daemon
