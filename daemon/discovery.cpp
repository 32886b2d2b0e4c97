/*
 * Gathers the daemon's process id, port, token and start time into one record and writes it to a
 * file in the data folder. Build the record in the process it describes, since the process id is
 * read at that moment.
 */
#include "daemon/discovery.hpp"

#include <unistd.h>

#include "daemon/context.hpp"
#include "daemon/daemon_error.hpp"
#include "core/backend_host/discovery_file.hpp"
#include "platform/version.hpp"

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
      .gui_version = platform::tidewharf_version(),
      .server_version = platform::tidewharf_version(),
      .server_kind = "daemon",
  };
}

void write_discovery_file(const std::filesystem::path& path, const IpcDiscovery& record) {
  try {
    core::backend_host::write_discovery_file(path, record);
  } catch (const std::exception& e) {
    // The new error names the path; report_result exits with 1 for a DaemonError, but 101 for
    // other exceptions.
    throw DaemonError::wrap("failed to write discovery file " + path.string(), e);
  }
}

}  // namespace tidewharf::daemon
