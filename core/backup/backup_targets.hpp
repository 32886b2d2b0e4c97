#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/engine/client.hpp"
#include "ipc_types/backup_preview.hpp"

namespace tidewharf::core::backup {

// The named volumes of a container and, for each bind mount, whether a
// backup could include it, judged by probing the host path with a helper
// container (one at a time). Only the inspect and the helper image fail the
// call (CoreApiError); a failed probe marks its mount "skipped:probe-failed".
boost::asio::awaitable<ipc::BackupTargets> inspect_backup_targets(engine::EngineClient& client, std::string container_id);

}  // namespace tidewharf::core::backup
