/*
 * Works out what restoring an archive would run into on the given engine. The archive's metadata
 * is read first on a small worker pool, because every later step draws on it; the bind mount
 * targets are then probed through helper containers, and names, volumes, networks and ports are
 * looked up one after another. An error from reading the archive or from getting the helper image
 * ends the preview, whereas a failed lookup of a name, network or port list is taken as no
 * conflict.
 */
#include "core/backup/backup_preview.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

#include "core/async/blocking.hpp"
#include "core/backup/backup_archive.hpp"
#include "core/backup/backup_helper.hpp"
#include "core/backup/bind_mounts.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;

// Built on first use and shared by all previews, so at most two archives are read at once and
// further reads queue here.
asio::thread_pool& archive_workers() {
  static asio::thread_pool pool(2);
  return pool;
}

// The closure owns the path, so the worker thread does not depend on this coroutine's parameter;
// the coroutine waits without blocking the loop.
asio::awaitable<BackupArchiveMetadata> read_metadata_off_loop(std::string path) {
  auto read = [path = std::move(path)] { return read_backup_archive_metadata(path); };
  auto metadata = co_await async::run_blocking_on(archive_workers(), std::move(read));
  co_return metadata;
}

// Whether the engine answers the GET with success.
asio::awaitable<bool> exists(engine::EngineClient& client, const char* base, const std::string& name) {
  // Every exception gives false, not just a missing object, so an engine that fails to answer
  // reads as a free name.
  try {
    auto target = engine::named_target(base, name);
    // A container is looked up at /containers/{name}/json, a volume at /volumes/{name} alone. The
    // string_view makes this a comparison of text rather than of pointers.
    if (std::string_view(base) == "/containers") target.literal("/json");
    engine::EngineRequest request{.method = "GET", .target = target.str()};
    co_await engine::docker_json(client, std::move(request));
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

// A field missing on both sides counts as equal, but one missing on a single side is a difference:
// /Options as {} in the archive and absent on the engine gives false.
bool same_at(const nlohmann::json& a, const nlohmann::json& b, const char* pointer) {
  const nlohmann::json::json_pointer p(pointer);
  const bool in_a = a.is_object() && a.contains(p), in_b = b.is_object() && b.contains(p);
  if (in_a != in_b) return false;
  return !in_a || a.at(p) == b.at(p);
}

// A network that cannot be fetched yields no warning, the same as one that matches; only a network
// that is there and differs is reported.
asio::awaitable<std::optional<ipc::NetworkMismatchWarning>> network_warning(engine::EngineClient& client,
                                                                             const std::string& name,
                                                                             const nlohmann::json& archived) {
  nlohmann::json current;
  try {
    engine::EngineRequest request{.method = "GET", .target = engine::named_target("/networks", name).str()};
    current = co_await engine::docker_json(client, std::move(request));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  ipc::NetworkMismatchWarning w{name, {}};
  const std::pair<const char*, const char*> fields[] = {
      {"/Driver", "driver"}, {"/IPAM", "ipam"}, {"/Internal", "internal"}, {"/Labels", "labels"}, {"/Options", "options"}};
  for (const auto& [pointer, word] : fields) {
    if (!same_at(archived, current, pointer)) w.mismatched_fields.push_back(word);
  }
  if (w.mismatched_fields.empty()) co_return std::nullopt;
  co_return w;
}

// The public ports of the running containers; none when the listing fails.
asio::awaitable<std::set<std::uint16_t>> running_public_ports(engine::EngineClient& client) {
  try {
    engine::ContainerListOptions running;
    auto list = co_await engine::list_containers_raw(client, std::move(running));
    co_return published_public_ports(list);
  } catch (const std::exception&) {
    co_return std::set<std::uint16_t>{};
  }
}

}  // namespace

asio::awaitable<ipc::BackupPreview> preview_backup(engine::EngineClient& client, std::string archive_path,
                                                   std::chrono::milliseconds probe_limit) {
  // Checked before the path reaches the worker pool; the version check below likewise comes before
  // anything else in the metadata is used.
  require_absolute_path(archive_path, "archivePath");
  auto metadata = co_await read_metadata_off_loop(archive_path);
  require_supported_backup_version(metadata.manifest.version);

  ipc::BackupPreview out;
  const nlohmann::json& container = metadata.config.container;
  auto previews = build_bind_mount_previews(container, metadata.manifest, metadata.entry_names);
  out.bind_mounts_binds_count = previews.binds_count;
  // An archive without bind mounts needs no helper, so its preview cannot fail for want of the
  // image.
  if (!previews.previews.empty()) co_await ensure_helper_image(client);
  // The probes run in sequence and probe_limit is handed to each one, so the total wait grows with
  // the number of mounts.
  for (auto& preview : previews.previews) {
    auto probe = co_await probe_with_helper_container(client, preview.original_host_path, probe_limit);
    preview.target_probe.result = std::move(probe);
  }
  out.bind_mounts = std::move(previews.previews);

  // A reference into the manifest, valid as long as the manifest is moved out only at the end.
  const std::string& name = metadata.manifest.container_name;
  out.container_name_conflict = co_await exists(client, "/containers", name);
  if (out.container_name_conflict) {
    // Reached only when the name itself is taken, since the search starts at the suffix: for "web"
    // it tries "web-restored", then "web-restored-2".
    out.suggested_name = co_await suggest_free_name(
        name, [&client](const std::string& candidate) { return exists(client, "/containers", candidate); });
  } else {
    out.suggested_name = name;
  }

  for (const auto& volume : metadata.manifest.volumes) {
    const bool taken = co_await exists(client, "/volumes", volume.name);
    if (taken) out.volume_conflicts.push_back(volume.name);
  }
  for (const auto& [network, archived] : metadata.config.networks) {
    auto warning = co_await network_warning(client, network, archived);
    if (warning) out.network_warnings.push_back(std::move(*warning));
  }

  const nlohmann::json::json_pointer bindings_at("/HostConfig/PortBindings");
  if (container.is_object() && container.contains(bindings_at)) out.port_bindings = extract_published_ports(container.at(bindings_at));
  // The engine's containers are listed only if the archive publishes ports.
  if (!out.port_bindings.empty()) {
    const auto published = co_await running_public_ports(client);
    out.port_conflicts = port_conflicts(out.port_bindings, published);
  }
  // Must stay last: this gives away the manifest that the name and volume checks above read from.
  out.manifest = archive_manifest_into_backup_manifest(std::move(metadata.manifest));
  co_return out;
}

}  // namespace tidewharf::core::backup
