/*
 * Rebuilds a container from a backup archive on an engine. The job first reads the metadata and
 * checks the request against it, so a bad request fails before anything is made. The pipeline then
 * unpacks the archive, loads the image, makes the networks, fills bind-mounted directories,
 * creates the container and fills the volumes, in that order. Data goes in through helper
 * containers that are removed after each archive. The token is tested between steps, and
 * RestoreCreated notes what was made, so that a cancelled job can take back its container and
 * images.
 */
#include "core/backup/restore_job.hpp"

#include <algorithm>
#include <cctype>

#include "core/async/blocking.hpp"
#include "core/backup/archive_unpack.hpp"
#include "core/backup/backup_archive.hpp"
#include "core/backup/backup_helper.hpp"
#include "core/backup/bind_mounts.hpp"
#include "core/backup/engine_steps.hpp"
#include "core/backup/restore_support.hpp"
#include "core/backup/temp_folder.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/json_stream.hpp"
#include "core/engine/url.hpp"

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using error::CoreApiError;
using nlohmann::json;

const std::string kRestoreCancelled = "Restore cancelled";

// What a cancelled job removes again. It is filled while the pipeline runs and owned by
// run_restore_job, so the notes survive an exception from any step. Networks and volumes are not
// noted here and stay.
struct RestoreCreated {
  std::vector<std::string> image_refs;
  std::optional<std::string> container_id;
};

void push_unique(const std::string& reference, std::vector<std::string>& list) {
  if (reference.empty() || std::find(list.begin(), list.end(), reference) != list.end()) return;
  list.push_back(reference);
}

// A data archive sent to the helper as it is: the engine takes a
// gzip-compressed tar and unpacks it itself, and the body is read from the
// file piece by piece.
asio::awaitable<void> upload_data_archive(engine::EngineClient& client, const std::string& helper,
                                          const fs::path& archive) {
  // The archive is unpacked at the root, not at /data: the engine names the entries of a tar taken
  // from /data with a leading data/, so they land in the helper's mount again.
  auto target = engine::named_target("/containers", helper).literal("/archive");
  target.query("path", "/").query("noOverwriteDirNonDir", "");
  engine::EngineRequest request{.method = "PUT", .target = target.str(), .body_file = archive,
                                .content_type = "application/x-tar"};
  try {
    co_await engine::docker_json(client, std::move(request));
  } catch (const std::system_error& e) {
    // Turned into the error type of the other steps, with the system's code kept.
    throw CoreApiError(error::IoError{e.code(), e.what()});
  }
}

// Loads image.tar and gives the image back its archived reference; the
// image the new container uses.
asio::awaitable<std::string> load_archived_image(engine::EngineClient& client, const fs::path& image_tar,
                                                 const std::string& archived_image, JobToken& token,
                                                 RestoreCreated& created) {
  // Read and looked up before the load, because afterwards the engine has these references in any
  // case and nobody could tell which were there before.
  const auto archive_refs = read_image_tar_references(image_tar);
  std::set<std::string> preexisting;
  for (const auto& ref : archive_refs) {
    if (co_await image_exists(client, ref)) preexisting.insert(ref);
  }
  // Notes a reference only when the archive names it and the engine lacked it. With app:1 in both
  // the archive and the engine, nothing is noted, and a cancel leaves the user's app:1 alone.
  auto record_created = [&](const std::string& ref) {
    if (archive_refs.count(ref) && !preexisting.count(ref)) push_unique(ref, created.image_refs);
  };
  engine::Target load("/images/load");
  load.flag("quiet", false);
  engine::EngineRequest load_request{
      .method = "POST", .target = load.str(), .body_file = image_tar, .content_type = "application/x-tar"};
  auto reader = co_await open_engine_body(client, std::move(load_request));
  engine::JsonStreamSplitter splitter;
  std::string loaded;
  while (auto piece = co_await next_item_or_cancelled(reader, token, kRestoreCancelled)) {
    for (const auto& doc : splitter.feed(*piece)) {
      // Parses without exceptions: broken JSON gives a discarded value, which is not an object and
      // is skipped.
      auto message = json::parse(doc, nullptr, false);
      if (!message.is_object()) continue;
      // By now the engine has answered with a success status, so a load that fails half way shows
      // only as an error message in the stream.
      if (message.contains("error") && message["error"].is_string()) {
        throw CoreApiError(error::DockerError(engine::EngineError::stream(message["error"].get<std::string>())));
      }
      if (!message.contains("stream") || !message["stream"].is_string()) continue;
      const std::string text = message["stream"].get<std::string>();
      static const std::string kPrefixes[] = {"Loaded image: ", "Loaded image ID: "};
      for (const std::string& prefix : kPrefixes) {
        // "Loaded image: app:1" with its line end gives app:1. If the engine reports several
        // images, each is offered to record_created and the last one is used.
        if (text.rfind(prefix, 0) == 0) {
          loaded = trim_unicode_space(text.substr(prefix.size()));
          record_created(loaded);
          break;
        }
      }
    }
  }
  // Without a name or ID there is nothing to tag or to create the container from.
  if (loaded.empty()) throw CoreApiError::other("Failed to determine loaded image ID");

  const auto [repository, tag] = split_image_reference(archived_image);
  const std::string target_ref = repository + ":" + tag;
  // Asked before the tag is set, since afterwards the name always exists. A name that was there
  // before moves to the loaded image, but is not noted, so a cancel does not remove it.
  const bool target_existed = co_await image_exists(client, target_ref);
  bool tagged = false;
  try {
    auto tag_target = engine::named_target("/images", loaded).literal("/tag");
    tag_target.query("repo", repository).query("tag", tag);
    co_await engine_json(client, "POST", tag_target.str());
    tagged = true;
  } catch (const CoreApiError&) {
    // The loaded image and its own tag stay in use.
  }
  if (tagged && !target_existed) push_unique(target_ref, created.image_refs);
  // The backup's own tag goes once the image has its archived name back;
  // without that name the container keeps the loaded image, never an older
  // image that happens to carry the name.
  if (tagged && loaded.find("tidewharf-backup") != std::string::npos) {
    // Neither forced nor pruning: only the extra name is meant to go. Docker keeps an image as
    // long as another reference points to it.
    co_await remove_image_quietly(client, loaded, false, true);
    loaded = target_ref;
  }
  co_return loaded;
}

// Creates the archived networks the engine lacks and returns the names it already had, which
// restore_endpoints needs later. An existing network is used as it is, without comparing its
// settings with the archived ones. A failed creation ends the restore.
asio::awaitable<std::set<std::string>> prepare_restore_networks(engine::EngineClient& client,
                                                                const std::map<std::string, json>& networks,
                                                                JobToken& token) {
  std::set<std::string> preexisting;
  for (const auto& [name, doc] : networks) {
    ensure_not_cancelled(token, kRestoreCancelled);
    try {
      co_await client.get_json(engine::named_target("/networks", name).str());
      preexisting.insert(name);
      continue;
    } catch (const std::exception&) {
      // Missing (or unreadable): created below.
    }
    co_await engine_json(client, "POST", "/networks/create", network_create_body(name, doc));
  }
  co_return preexisting;
}

// Any failure counts as absent, not just a 404.
asio::awaitable<bool> volume_exists(engine::EngineClient& client, const std::string& name) {
  try {
    co_await client.get_json(engine::named_target("/volumes", name).str());
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

// With Rename, a volume db that the engine already has becomes db-restored; a db it lacks keeps
// its name, as it does under the other strategies. The container's mounts and the data restore
// both take their names from here, so the container sees the volume that gets filled.
std::string volume_target(const std::string& name, ipc::VolumeConflictStrategy strategy,
                          const std::set<std::string>& existing) {
  if (strategy == ipc::VolumeConflictStrategy::Rename && existing.count(name)) return name + "-restored";
  return name;
}

// Helper source and copy for one data archive; the helper is removed
// whatever happens.
asio::awaitable<void> restore_through_helper(engine::EngineClient& client, const std::string& mount_source,
                                             const fs::path& archive, bool clear, JobToken& token) {
  // The source is a host path for bind mounts and a volume name for volumes; both callers pass it
  // the same way.
  HelperMountSource source{HelperMountSource::Kind::HostPath, mount_source};
  const std::string helper = co_await create_helper_container(client, std::move(source), true);
  std::exception_ptr failure;
  try {
    // The three patterns cover plain names, dot files and names that begin with two dots, without
    // matching . or .. themselves. /data stays, being the mount point, and the closing true gives
    // exit status 0 even when rm could not remove something.
    if (clear) {
      // Awaited, so the upload never races the clearing.
      std::vector<std::string> command{"sh", "-c", "rm -rf /data/* /data/.[!.]* /data/..?* 2>/dev/null; true"};
      co_await exec_and_collect_output(client, helper, std::move(command));
    }
    // The last test before data is written; the upload does not watch the token, so a later cancel
    // takes effect after it.
    ensure_not_cancelled(token, kRestoreCancelled);
    co_await upload_data_archive(client, helper, archive);
  } catch (...) {
    // Kept and thrown again below, because the helper's removal must be awaited and a catch block
    // cannot do that.
    failure = std::current_exception();
  }
  co_await stop_and_remove_helper_container(client, helper);
  if (failure) std::rethrow_exception(failure);
}

// What the pipeline works from, filled and checked by run_restore_job before the pipeline starts.
struct RestoreInputs {
  ipc::RestoreContainerParams request;
  BackupArchiveMetadata metadata;
  BindMountPreviews previews;
};

// Does the engine work of the restore, and throws at the first step that fails. It cleans up only
// its helpers; what else it made is left in `created` for the caller to judge.
asio::awaitable<void> run_restore_pipeline(engine::EngineClient& client, RestoreInputs& in, const fs::path& extract_dir,
                                           ProgressChannel& progress, JobToken& token, RestoreCreated& created) {
  const auto& request = in.request;
  const auto& manifest = in.metadata.manifest;
  const auto restore_data = static_cast<std::uint32_t>(std::count_if(
      request.bind_mount_remaps.begin(), request.bind_mount_remaps.end(), [](const auto& r) { return r.restore_data; }));
  // Five fixed stages plus one for each remap that restores data. With two of those the total is
  // 7: the mounts are 4 and 5, the container is 6 and the volumes are 7.
  const std::uint32_t total = restore_data + 5;

  co_await progress.emit(stage("Extracting archive", 1, total));
  const fs::path archive(request.archive_path);
  const fs::path unpacked = extract_dir / "archive";
  fs::create_directory(unpacked);
  auto unpack = [archive, unpacked] {
    unpack_backup_archive(archive, unpacked);
    return 0;
  };
  // Unpacking blocks on disk and CPU work, so it is handed to run_blocking and does not hold up
  // the job's strand.
  co_await async::run_blocking(std::move(unpack));
  // Needed only when some data goes through a helper. Asked for this early, a failure comes before
  // the image, networks and container are made.
  if (restore_data > 0 || !manifest.volumes.empty()) co_await ensure_helper_image(client);

  ensure_not_cancelled(token, kRestoreCancelled);
  co_await progress.emit(stage("Loading image", 2, total));
  const std::string image = co_await load_archived_image(client, unpacked / "image.tar", manifest.image, token, created);

  ensure_not_cancelled(token, kRestoreCancelled);
  co_await progress.emit(stage("Preparing networks", 3, total));
  const auto preexisting_networks = co_await prepare_restore_networks(client, in.metadata.config.networks, token);
  // Keyed by the manifest's index, which is how a remap names its mount; a position in the list
  // would not do.
  std::map<std::uint32_t, ArchiveBindMountBackupInfo> entries;
  for (const auto& b : manifest.bind_mounts) entries[b.index] = b;

  std::uint32_t current = 4;
  for (const auto& remap : request.bind_mount_remaps) {
    ensure_not_cancelled(token, kRestoreCancelled);
    if (!remap.restore_data) continue;
    // The number is taken before the skip below, so a skipped mount still uses up its stage. With
    // two data remaps and the first one skipped, the second reports 5 of 7, and the container
    // stage is still 6.
    const std::uint32_t at = current++;
    auto entry = entries.find(remap.index);
    // The same conditions as in require_restorable_archive, which demands an archive only for
    // mounts that pass them. Change both together, or a restore could reach for a file that nobody
    // checked.
    if (entry == entries.end() || !entry->second.included || entry->second.kind != ipc::BindMountKind::Directory) continue;
    validate_bind_mount_target(remap.new_host_path);
    co_await progress.emit(stage("Restoring bind mount: " + remap.new_host_path, at, total));
    try {
      co_await restore_through_helper(client, remap.new_host_path,
                                      unpacked / "bind_mounts" / (std::to_string(remap.index) + ".tar.gz"), false,
                                      token);
    } catch (const std::exception& e) {
      // A cancel from inside the helper step is wrapped as well. That does no harm to the cleanup,
      // because run_restore_job asks the token and does not look at the error.
      throw CoreApiError::other("Failed to restore bind mount " + remap.new_host_path + " (index " +
                                std::to_string(remap.index) + "): " + e.what());
    }
  }

  ensure_not_cancelled(token, kRestoreCancelled);
  co_await progress.emit(stage("Creating container", restore_data + 4, total));
  // Whether a volume exists is judged before the container is created,
  // which makes every volume it mounts.
  std::set<std::string> volume_names;
  // The manifest's volumes that the engine already had. Renaming, skipping and clearing all depend
  // on this set, so it must not be refreshed after the container is created.
  std::set<std::string> existing_volumes;
  for (const auto& v : manifest.volumes) {
    volume_names.insert(v.name);
    if (co_await volume_exists(client, v.name)) existing_volumes.insert(v.name);
  }
  const json& doc = in.metadata.config.container;
  std::optional<json> host_config;
  if (doc.is_object() && doc.contains("HostConfig")) {
    json hc = doc["HostConfig"].is_object() ? doc["HostConfig"] : json::object();
    if (hc.contains("MemorySwappiness") && hc["MemorySwappiness"] == 0) hc.erase("MemorySwappiness");
    if (hc.contains("Binds") && hc["Binds"].is_array()) {
      for (auto& bind : hc["Binds"]) {
        if (!bind.is_string()) continue;
        const std::string text = bind.get<std::string>();
        auto spec = parse_bind_spec(text);
        if (!spec) continue;
        const std::string& source = spec->host_path;
        // Host paths are left for the remaps. A source counts as a volume when the manifest lists
        // it or when it contains no slash: db is a volume, /srv/db is not.
        const bool named = volume_names.count(source) || (!source.empty() && source.front() != '/' &&
                                                          source.find('/') == std::string::npos);
        if (!named) continue;
        // Only the part before the first colon changes, so the target and options stay:
        // db:/data:ro becomes db-restored:/data:ro under Rename when db exists.
        bind = volume_target(source, request.volume_strategy, existing_volumes) + text.substr(text.find(':'));
      }
    }
    if (hc.contains("Mounts") && hc["Mounts"].is_array()) {
      for (auto& mount : hc["Mounts"]) {
        if (!mount.is_object() || !mount.contains("Source") || !mount["Source"].is_string()) continue;
        const std::string source = mount["Source"].get<std::string>();
        // Only sources listed in the manifest are touched here; unlike in Binds, another name
        // without a slash is not looked at.
        if (volume_names.count(source)) mount["Source"] = volume_target(source, request.volume_strategy, existing_volumes);
      }
    }
    drop_volume_driver_config(hc);
    std::map<std::uint32_t, ipc::BindMountRemap> remaps;
    for (const auto& r : request.bind_mount_remaps) remaps[r.index] = r;
    hc = apply_bind_mount_remaps(std::move(hc), in.previews.previews, in.previews.binds_count, remaps, volume_names);
    // The archived port bindings are always dropped. The container gets those of the request or
    // none, so leaving them out of the request does not bring the old ones back.
    hc.erase("PortBindings");
    if (request.port_bindings) {
      if (auto bindings = build_port_bindings(*request.port_bindings)) hc["PortBindings"] = std::move(*bindings);
    }
    host_config = std::move(hc);
  }
  // Splits the networks in two: one part goes into the create request, and those in `later` are
  // connected one by one once the container has an ID.
  auto endpoints = restore_endpoints(doc, preexisting_networks);
  engine::Target create("/containers/create");
  create.query("name", request.container_name.value_or(manifest.container_name));
  auto reply = co_await engine_json(client, "POST", create.str(),
                                    container_create_body(doc, image, std::move(host_config), endpoints.first));
  const std::string container_id = reply.value("Id", "");
  // Noted before any further step can throw, so a cancel while networks are connected or volumes
  // are filled still removes the container.
  created.container_id = container_id;
  for (const auto& [network, settings] : endpoints.later) {
    ensure_not_cancelled(token, kRestoreCancelled);
    json body = json::object();
    body["Container"] = container_id;
    body["EndpointConfig"] = settings;
    co_await engine_json(client, "POST", engine::named_target("/networks", network).literal("/connect").str(),
                         std::move(body));
  }

  ensure_not_cancelled(token, kRestoreCancelled);
  co_await progress.emit(stage("Restoring volumes", restore_data + 5, total));
  for (const auto& volume : manifest.volumes) {
    ensure_not_cancelled(token, kRestoreCancelled);
    // Skip leaves the data of an existing volume untouched; a volume the engine lacked is filled
    // under this strategy too.
    if (request.volume_strategy == ipc::VolumeConflictStrategy::Skip && existing_volumes.count(volume.name)) continue;
    const std::string target = volume_target(volume.name, request.volume_strategy, existing_volumes);
    // Creating the container has already made the volumes it mounts. This is for the rest, such as
    // a volume in the manifest that no mount of the container names.
    if (!co_await volume_exists(client, target)) {
      json body = json::object();
      body["Name"] = target;
      body["Driver"] = std::string();
      body["DriverOpts"] = json::object();
      body["Labels"] = json::object();
      co_await engine_json(client, "POST", "/volumes/create", std::move(body));
    }
    // Only a volume the engine had before holds anything to clear: one the
    // container's creation made is empty.
    const bool clear =
        request.volume_strategy == ipc::VolumeConflictStrategy::Overwrite && existing_volumes.count(volume.name);
    co_await restore_through_helper(client, target, unpacked / "volumes" / (volume.name + ".tar.gz"), clear, token);
  }
  // The last progress item, carrying the new ID. The pipeline creates the container but does not
  // start it.
  ipc::ContainerBackupProgress completed{ipc::RestoreCompleted{container_id}};
  co_await progress.emit(std::move(completed));
}

// Checks everything that can be known from the request and the archive's metadata, then runs the
// pipeline and cleans up after a cancel. The client and the request are taken by value, so they
// live in the coroutine as long as the job does.
asio::awaitable<void> run_restore_job(engine::EngineClient client, ipc::RestoreContainerParams request,
                                      std::shared_ptr<ProgressChannel> progress, std::shared_ptr<JobToken> token) {
  require_absolute_path(request.archive_path, "archivePath");
  RestoreInputs in{.request = std::move(request), .metadata = {}, .previews = {}};
  const std::string path = in.request.archive_path;
  auto read_metadata = [path] { return read_backup_archive_metadata(path); };
  in.metadata = co_await async::run_blocking(std::move(read_metadata));
  require_supported_backup_version(in.metadata.manifest.version);
  in.previews =
      build_bind_mount_previews(in.metadata.config.container, in.metadata.manifest, in.metadata.entry_names);
  // A remap may only name a mount that the previews list. With mounts 0 and 1, a remap for 5 is
  // refused here, where the pipeline would pass over it in silence.
  std::set<std::uint32_t> indices;
  for (const auto& p : in.previews.previews) indices.insert(p.index);
  for (const auto& remap : in.request.bind_mount_remaps) {
    if (!indices.count(remap.index)) {
      throw CoreApiError::invalid_param("bindMountRemaps contains unknown bind mount index " +
                                        std::to_string(remap.index));
    }
    validate_bind_mount_target(remap.new_host_path);
  }
  require_restorable_archive(in.metadata, in.request);

  TempFolder extract_dir(".tmp");
  RestoreCreated created;
  std::exception_ptr failure;
  try {
    co_await run_restore_pipeline(client, in, extract_dir.path(), *progress, *token, created);
  } catch (...) {
    failure = std::current_exception();
  }
  // Only a cancelled job is undone; after any other failure the container and images stay. The
  // container goes before the images, because it uses one of them, and the images go newest first.
  // A cancel that comes after the pipeline has succeeded removes nothing.
  if (failure && token->cancelled()) {
    if (created.container_id) co_await remove_container_quietly(client, *created.container_id);
    for (auto it = created.image_refs.rbegin(); it != created.image_refs.rend(); ++it) {
      co_await remove_image_quietly(client, *it, true, false);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Accepts db_1 and refuses an empty name, .hidden, /etc and a/b: the first character must be a
// letter or digit, and a slash is not allowed anywhere. The unsigned char matters, since isalnum
// is undefined for negative values.
bool is_volume_name(const std::string& name) {
  if (name.empty() || !std::isalnum(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  });
}

// Makes sure that each file the pipeline will open is listed in the archive, so a missing one is
// reported before the engine is changed.
void require_restorable_archive(const BackupArchiveMetadata& metadata, const ipc::RestoreContainerParams& request) {
  auto require = [&](const std::string& name) {
    if (!metadata.entry_names.count(name)) throw CoreApiError::invalid_param("invalid backup: missing " + name);
  };
  require("image.tar");
  for (const auto& v : metadata.manifest.volumes) {
    // A "volume" named like a host path would have the helper mount, and
    // Overwrite clear, that path of the engine's host.
    if (!is_volume_name(v.name)) throw CoreApiError::invalid_param("invalid backup: bad volume name " + v.name);
    require("volumes/" + v.name + ".tar.gz");
  }
  // The pointers refer into the metadata, which outlives this call; nothing is copied.
  std::map<std::uint32_t, const ArchiveBindMountBackupInfo*> entries;
  for (const auto& b : metadata.manifest.bind_mounts) entries[b.index] = &b;
  for (const auto& remap : request.bind_mount_remaps) {
    if (!remap.restore_data) continue;
    auto entry = entries.find(remap.index);
    // A remap that asks for data the backup does not have is no error: the pipeline skips it too,
    // so no archive is demanded.
    if (entry == entries.end() || !entry->second->included || entry->second->kind != ipc::BindMountKind::Directory) {
      continue;
    }
    require("bind_mounts/" + std::to_string(remap.index) + ".tar.gz");
  }
}

ProgressEvents run_restore_stream(const asio::any_io_executor& executor, engine::EngineClient engine,
                                  ipc::RestoreContainerParams request, streaming::CancelReceiver cancel) {
  // The lambda only passes its captures on, and run_restore_job takes its arguments by value. The
  // running job therefore has copies of its own and does not depend on how long the function
  // object lives.
  ProgressJob job = [engine = std::move(engine), request = std::move(request)](std::shared_ptr<ProgressChannel> progress,
                                                                              std::shared_ptr<JobToken> token) {
    return run_restore_job(engine, request, std::move(progress), std::move(token));
  };
  return start_progress_job(executor, std::move(job), std::move(cancel));
}

}  // namespace tidewharf::core::backup
