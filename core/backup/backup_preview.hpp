#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "core/engine/client.hpp"
#include "ipc_types/backup_preview.hpp"

namespace tidewharf::core::backup {

inline constexpr std::chrono::seconds kTargetProbeLimit{30};

// What restoring the archive onto this engine would meet, without changing
// anything but short-lived helper containers: the manifest, the bind mounts
// and their target paths, name, volume, network and port conflicts. Throws
// CoreApiError for a relative path, an unreadable archive, a format newer
// than this program reads, or a helper image that cannot be had; every
// later failure is absorbed into the result. The archive is read on a
// worker thread.
boost::asio::awaitable<ipc::BackupPreview> preview_backup(engine::EngineClient& client, std::string archive_path,
                                                          std::chrono::milliseconds probe_limit = kTargetProbeLimit);

// The first of name, name-restored, name-restored-2, -3 ... that `taken`
// does not hold.
template <class Taken>
boost::asio::awaitable<std::string> suggest_free_name(const std::string& name, Taken taken) {
  std::string candidate = name + "-restored";
  for (unsigned n = 2;; ++n) {
    const bool in_use = co_await taken(candidate);
    if (!in_use) co_return candidate;
    candidate = name + "-restored-" + std::to_string(n);
  }
}

}  // namespace tidewharf::core::backup
