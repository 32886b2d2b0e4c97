#pragma once

// The daemon's handle of the managed WSL2 engine: where the distro's root
// file system archive is, and the runtime over the data folder.

#include <filesystem>
#include <optional>
#include <string>

#include "core/wsl/runtime.hpp"

namespace tidewharf::daemon {

// The first existing of: TIDEWHARF_WSL_ROOTFS as given, "resources/
// alpine-rootfs.tar.gz" beside the executable, the same in the data folder.
// Throws std::runtime_error naming the three places when none exists.
std::filesystem::path locate_alpine_rootfs(const std::optional<std::string>& rootfs_env,
                                           const std::filesystem::path& executable,
                                           const std::filesystem::path& data_dir);

// The runtime the daemon runs with: the archive found above (the data
// folder's place when there is none, so the daemon still starts), the tools
// from TIDEWHARF_WSL_TOOLS_DIR.
core::wsl::WslRuntime new_daemon_wsl_runtime(const std::filesystem::path& data_dir);

}  // namespace tidewharf::daemon
