#include "core/backend_host/discovery_file.hpp"

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"

namespace tidewharf::core::backend_host {

std::string discovery_text(const ipc::IpcDiscovery& record) { return json::to_ordered(record).dump(2); }

void write_discovery_file(const std::filesystem::path& path, const ipc::IpcDiscovery& record) {
  const std::string text = discovery_text(record);
  if (path.has_parent_path()) platform::ensure_private_dir(path.parent_path());
  platform::write_file_atomic(path, text, platform::FileMode::OwnerOnly);
}

}  // namespace tidewharf::core::backend_host
