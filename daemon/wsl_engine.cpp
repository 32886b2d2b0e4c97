/*
 * Builds the WSL runtime from the daemon's data directory, an optional environment path and the
 * place of its own executable. The search takes the first candidate that exists and throws if
 * there is none; the builder catches that and goes on with a default path.
 */
#include "daemon/wsl_engine.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/wsl/commands.hpp"
#include "platform/process.hpp"
#include "platform/wsl_tools.hpp"

namespace tidewharf::daemon {
namespace fs = std::filesystem;

fs::path locate_alpine_rootfs(const std::optional<std::string>& rootfs_env, const fs::path& executable,
                              const fs::path& data_dir) {
  const fs::path archive = fs::path("resources") / "alpine-rootfs.tar.gz";
  // A bare file name has no parent path, so the current directory stands in.
  const fs::path beside = executable.has_parent_path() ? executable.parent_path() : fs::path(".");
  std::vector<fs::path> candidates;
  if (rootfs_env) candidates.emplace_back(*rootfs_env);
  candidates.push_back(beside / archive);
  candidates.push_back(data_dir / archive);
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as found whatever its target.
    if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec) return candidate;
  }
  throw std::runtime_error(
      "alpine-rootfs.tar.gz was not found in TIDEWHARF_WSL_ROOTFS, daemon resources, or app data resources");
}

core::wsl::WslRuntime new_daemon_wsl_runtime(const fs::path& data_dir) {
  std::optional<std::string> rootfs_env;
  if (const char* value = std::getenv("TIDEWHARF_WSL_ROOTFS")) rootfs_env = value;
  // Only the parent directory matters to the search, so this fallback makes it look in data_dir.
  const fs::path executable = platform::own_executable_path().value_or(data_dir / "tidewharf-daemon");
  fs::path rootfs;
  try {
    rootfs = locate_alpine_rootfs(rootfs_env, executable, data_dir);
  } catch (const std::runtime_error&) {
    // Only the set-up needs the archive: the daemon runs without one.
    rootfs = data_dir / "resources" / "alpine-rootfs.tar.gz";
  }
  return core::wsl::WslRuntime({data_dir, rootfs, {}},
                               std::make_shared<core::wsl::SystemWslCommandRunner>(platform::wsl_tools_dir()));
}

}  // namespace tidewharf::daemon
