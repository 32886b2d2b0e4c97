#include "core/backup/backup_targets.hpp"

#include <set>

#include "core/backup/backup_helper.hpp"
#include "core/backup/bind_mounts.hpp"
#include "core/engine/container_calls.hpp"

namespace tidewharf::core::backup {

boost::asio::awaitable<ipc::BackupTargets> inspect_backup_targets(engine::EngineClient& client, std::string container_id) {
  const auto inspect = co_await engine::inspect_container_raw(client, container_id);
  co_await ensure_helper_image(client);

  ipc::BackupTargets out;
  std::set<std::string> seen;
  if (inspect.is_object() && inspect.contains("Mounts") && inspect["Mounts"].is_array()) {
    for (const auto& m : inspect["Mounts"]) {
      if (!m.is_object() || m.value("Type", "") != "volume" || !m.contains("Name") || !m["Name"].is_string()) continue;
      const auto name = m["Name"].get<std::string>();
      if (seen.insert(name).second) out.volumes.push_back({name, "ok", 0});
    }
  }
  for (const auto& entry : collect_bind_mounts_from_inspect(inspect, seen).entries) {
    ipc::BindMountTarget t{.index = entry.index,
                           .host_path = entry.host_path,
                           .container_path = entry.container_path,
                           .read_only = entry.read_only};
    std::optional<ipc::BindMountKind> kind;
    try {
      kind = co_await probe_bind_mount_target_kind(client, entry.host_path);
    } catch (const std::exception&) {
    }
    if (!kind) {
      t.kind = ipc::BindMountKind::Other;
      t.status = "skipped:probe-failed";
    } else {
      t.kind = *kind;
      if (auto reason = classify_bind_mount_source(entry.host_path, *kind)) {
        t.status = "skipped:" + *reason;
      } else {
        t.included = true;
      }
    }
    out.bind_mounts.push_back(std::move(t));
  }
  co_return out;
}

}  // namespace tidewharf::core::backup
