/*
 * Lists what a backup of one container could take in: its named volumes and its bind mounts, each
 * with a status. The container is inspected once, and both lists come from that JSON. The volume
 * names are gathered first because they are also the set excluded when bind mounts are collected.
 * Failing to inspect the container or to get the helper image ends the call, while a failed probe
 * only marks its own mount.
 */
#include "core/backup/backup_targets.hpp"

#include "core/backup/backup_helper.hpp"
#include "core/backup/bind_mounts.hpp"
#include "core/engine/container_calls.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::backup {

// Keeps the order of Mounts and does not drop duplicates: a volume mounted at two paths is
// returned twice. Input without a Mounts array gives an empty list.
std::vector<std::string> mounted_volume_names(const nlohmann::json& inspect) {
  std::vector<std::string> names;
  const auto mounts = inspect.is_object() ? inspect.find("Mounts") : inspect.end();
  if (mounts == inspect.end() || !mounts->is_array()) return names;
  for (const auto& m : *mounts) {
    // The contains test must come first, as operator[] on a const JSON object requires the key to
    // exist.
    if (!m.is_object() || !m.contains("Type") || m["Type"] != "volume") continue;
    if (!m.contains("Name") || !m["Name"].is_string()) continue;
    names.push_back(m["Name"].get<std::string>());
  }
  return names;
}

boost::asio::awaitable<std::vector<ArchiveBindMountBackupInfo>> probe_backup_bind_mounts(
    engine::EngineClient& client, const nlohmann::json& inspect, const std::set<std::string>& excluded) {
  std::vector<ArchiveBindMountBackupInfo> out;
  for (const auto& entry : collect_bind_mounts_from_inspect(inspect, excluded).entries) {
    // Starts out as a failed probe, so a mount whose probe throws is still listed, not included,
    // with this status.
    ArchiveBindMountBackupInfo info{.index = entry.index,
                                    .host_path = entry.host_path,
                                    .container_path = entry.container_path,
                                    .read_only = entry.read_only,
                                    .kind = ipc::BindMountKind::Other,
                                    .included = false,
                                    .size_bytes = 0,
                                    .status = "skipped:probe-failed"};
    std::optional<ipc::BindMountKind> kind;
    try {
      kind = co_await probe_bind_mount_target_kind(client, entry.host_path);
    } catch (const std::exception& e) {
      // A probe that fails marks only its own mount.
      platform::module_logger("tidewharf_core::backup::probe")->debug("probe of {} failed: {}", entry.host_path, e.what());
    }
    if (kind) {
      info.kind = *kind;
      // A returned reason means the source is left out and becomes the status after "skipped:"; no
      // reason means it is included.
      if (auto reason = classify_bind_mount_source(entry.host_path, *kind)) {
        info.status = "skipped:" + *reason;
      } else {
        info.included = true;
        info.status = "ok";
      }
    }
    out.push_back(std::move(info));
  }
  co_return out;
}

boost::asio::awaitable<ipc::BackupTargets> inspect_backup_targets(engine::EngineClient& client, std::string container_id) {
  const auto inspect = co_await engine::inspect_container_raw(client, container_id);
  co_await ensure_helper_image(client);

  ipc::BackupTargets out;
  // Serves twice: it lists a volume mounted at several paths once, and then goes to the bind mount
  // probe as the exclusions, so it must be filled before that call.
  std::set<std::string> seen;
  for (auto& name : mounted_volume_names(inspect)) {
    if (seen.insert(name).second) out.volumes.push_back({name, "ok", 0});
  }
  auto probed = co_await probe_backup_bind_mounts(client, inspect, seen);
  for (auto& info : probed) {
    // Sizes stay 0 here, as for the volumes above, because nothing is measured at this stage.
    out.bind_mounts.push_back({.index = info.index,
                               .host_path = std::move(info.host_path),
                               .container_path = std::move(info.container_path),
                               .read_only = info.read_only,
                               .kind = info.kind,
                               .included = info.included,
                               .size_bytes = 0,
                               .status = std::move(info.status)});
  }
  co_return out;
}

}  // namespace tidewharf::core::backup
