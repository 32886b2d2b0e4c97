#pragma once

#include <boost/asio/awaitable.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/backup/backup_archive.hpp"
#include "core/engine/client.hpp"
#include "ipc_types/backup_preview.hpp"

namespace tidewharf::core::backup {

// Every bind mount of the inspect document (sources in `excluded` left
// out), probed one at a time with a helper: its kind, and "ok" or the
// reason it would be skipped. Never fails: a failed probe gives kind other
// and "skipped:probe-failed". The helper image must be present.
boost::asio::awaitable<std::vector<ArchiveBindMountBackupInfo>> probe_backup_bind_mounts(
    engine::EngineClient& client, const nlohmann::json& inspect, const std::set<std::string>& excluded);

// The "Mounts" names of type volume, in mount order (repeats kept).
std::vector<std::string> mounted_volume_names(const nlohmann::json& inspect);

// The named volumes of a container and, for each bind mount, whether a
// backup could include it. Only the inspect and the helper image fail the
// call (CoreApiError).
boost::asio::awaitable<ipc::BackupTargets> inspect_backup_targets(engine::EngineClient& client, std::string container_id);

}  // namespace tidewharf::core::backup
