#include "daemon/discovery.hpp"

#include <unistd.h>

#include "daemon/context.hpp"
#include "daemon/daemon_error.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"

namespace tidewharf::daemon {

std::filesystem::path discovery_file_path(const std::filesystem::path& data_dir) {
  return data_dir / kDiscoveryFileName;
}

IpcDiscovery build_discovery_record(const DaemonContext& context, std::uint16_t port) {
  return IpcDiscovery{
      .version = 1,
      .pid = static_cast<std::uint32_t>(::getpid()),
      .port = port,
      .token = context.token(),
      .started_at = context.started_at(),
      .gui_version = kDaemonVersion,
      .server_version = kDaemonVersion,
      .server_kind = "daemon",
  };
}

std::string discovery_text(const IpcDiscovery& record) { return json::to_ordered(record).dump(2); }

void write_discovery_file(const std::filesystem::path& path, const IpcDiscovery& record) {
  try {
    if (path.has_parent_path()) platform::ensure_private_dir(path.parent_path());
    platform::write_file_atomic(path, discovery_text(record), platform::FileMode::OwnerOnly);
  } catch (const std::exception& e) {
    throw DaemonError::wrap("failed to write discovery file " + path.string(), e);
  }
}

}  // namespace tidewharf::daemon
