#pragma once

// The endpoint file a local server publishes ("ipc.json" of the desktop
// program, "daemon-ipc.json" of the daemon).

#include <filesystem>
#include <string>

#include "ipc_types/discovery.hpp"

namespace tidewharf::core::backend_host {

// The record as the file holds it: pretty JSON, two-space indent, members in
// declaration order, absent optional members left out, no line end after the
// closing brace.
std::string discovery_text(const ipc::IpcDiscovery& record);

// Creates the parent folder when missing, then replaces the file atomically,
// owner-only (it holds the token), so a reader never sees a partial file.
// Throws std::filesystem::filesystem_error (or the writer's JSON error).
void write_discovery_file(const std::filesystem::path& path, const ipc::IpcDiscovery& record);

}  // namespace tidewharf::core::backend_host
