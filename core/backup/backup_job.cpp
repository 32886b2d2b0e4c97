/*
 * Backs up a container in stages: its configuration, an image committed from it, its volumes and
 * the chosen bind mounts are gathered in a staging folder, then packed into a partial file that is
 * published at the requested path. The pause, the commit and the partial file are noted in a
 * cleanup struct and, when a journal is kept, written to disk before they are made. The job wraps
 * that pipeline: it registers the container, checks the output path, and after success, failure or
 * cancellation undoes what the struct still names before it passes a failure on.
 */
#include "core/backup/backup_job.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>

#include "core/async/blocking.hpp"
#include "core/backup/backup_archive.hpp"
#include "core/backup/backup_helper.hpp"
#include "core/backup/backup_journal.hpp"
#include "core/backup/backup_output.hpp"
#include "core/backup/backup_targets.hpp"
#include "core/backup/bind_mounts.hpp"
#include "core/backup/engine_steps.hpp"
#include "core/backup/tar_stream.hpp"
#include "core/backup/temp_folder.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/url.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/logging.hpp"
#include "platform/version.hpp"

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using error::CoreApiError;

// One text for the cancellation checks of the whole run, so a cancelled backup reads the same
// whichever step it stopped in.
const std::string kBackupCancelled = "Backup cancelled";

// What the pipeline changed, undone by the job whatever the outcome.
struct BackupJobCleanup {
  // True only from a successful pause call until the pipeline's own unpause, so a container that
  // was already paused before the backup is left paused.
  bool paused = false;
  std::optional<std::string> unpause_target;
  // Stays set after a successful backup too: the image exists only to be exported into image.tar,
  // so the undo removes it on every outcome.
  std::optional<std::string> committed_image;
  // Set just before the partial file is opened and cleared once it is published; while it is set,
  // the undo deletes that file.
  std::optional<fs::path> partial_output;
  // Where each change is written down before it is made (none: not kept).
  BackupJournal* journal = nullptr;
};

// Writes the change down before the pipeline makes it.
void record_backup_step(BackupJobCleanup& cleanup, const std::function<void(BackupJournalRecord&)>& change) {
  if (cleanup.journal == nullptr) return;
  // The save comes before the caller's change and throws if the record cannot be written, so with
  // a journal no change is made that the disk does not know of.
  change(cleanup.journal->record());
  cleanup.journal->save();
}

// Reads a string out of an engine reply without throwing on its shape: a missing path and a value
// that is not a string both give an empty string, which callers replace with their own fallback.
std::string text_at(const nlohmann::json& doc, const nlohmann::json::json_pointer& at) {
  if (!doc.contains(at)) return {};
  const auto& v = doc.at(at);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

asio::awaitable<std::map<std::string, nlohmann::json>> archived_networks(engine::EngineClient& client,
                                                                         const nlohmann::json& inspect) {
  std::map<std::string, nlohmann::json> networks;
  const nlohmann::json::json_pointer at("/NetworkSettings/Networks");
  if (!inspect.contains(at) || !inspect.at(at).is_object()) co_return networks;
  for (const auto& [name, endpoint] : inspect.at(at).items()) {
    // These three are Docker's predefined networks, which exist on each engine, so their
    // definitions are not fetched.
    if (name == "host" || name == "none" || name == "bridge") continue;
    try {
      // The right side of the assignment is evaluated first, so a failed request leaves no empty
      // entry under the name.
      networks[name] = co_await client.get_json(engine::named_target("/networks", name).str());
    } catch (const std::exception& e) {
      // A network gone since the inspection is left out of the archive.
      platform::module_logger("tidewharf_core::backup::job")->debug("network {} left out: {}", name, e.what());
    }
  }
  co_return networks;
}

// One volume or bind mount through a helper, removed whatever happens.
asio::awaitable<std::uint64_t> copy_through_helper(engine::EngineClient& client, HelperMountSource source,
                                                   const fs::path& file, JobToken& token,
                                                   const BackupJobCleanup& cleanup) {
  std::map<std::string, std::string> labels;
  // The label carries the job id onto the helper, which is how recovery finds it after an
  // interrupted run; the helper itself is not written into the record.
  if (cleanup.journal != nullptr) labels[kBackupJobLabel] = cleanup.journal->record().job_id;
  const std::string helper = co_await create_helper_container(client, std::move(source), false, std::move(labels));
  // C++ allows no co_await inside a catch handler, so the exception is kept here, the helper is
  // removed, and only then is it thrown again. A cancelled download takes the same path.
  std::exception_ptr failure;
  std::uint64_t count = 0;
  try {
    count = co_await download_helper_data_archive(client, helper, file, token);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await stop_and_remove_helper_container(client, helper);
  if (failure) std::rethrow_exception(failure);
  co_return count;
}

// Runs the steps in an order the undo relies on: first reading and checking, then pausing,
// committing, exporting and copying, and last packing and publishing. It throws at the first
// failure and leaves the undoing to its caller, which reads what is still open from `cleanup`.
asio::awaitable<void> run_backup_pipeline(engine::EngineClient& client, const fs::path& staging,
                                          const ipc::BackupContainerParams& request,
                                          std::shared_ptr<ProgressChannel> progress, std::shared_ptr<JobToken> token,
                                          BackupJobCleanup& cleanup) {
  const auto inspect = co_await engine::inspect_container_raw(client, request.container_id);
  std::string container_id = text_at(inspect, "/Id"_json_pointer);
  if (container_id.empty()) container_id = request.container_id;
  std::string name = inspect.contains("Name") && inspect["Name"].is_string() ? inspect["Name"].get<std::string>()
                                                                             : request.container_id;
  // The engine reports names with a leading slash, so "/web" becomes "web". A name made of slashes
  // alone is erased whole, because find_first_not_of then gives npos.
  name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
  std::string image = text_at(inspect, "/Config/Image"_json_pointer);
  if (image.empty()) image = "unknown";

  auto networks = co_await archived_networks(client, inspect);
  BackupConfig config{inspect, std::move(networks)};
  write_private_file(staging / "config.json", serialize_backup_config(config));

  const auto volume_names = mounted_volume_names(inspect);
  const std::set<std::string> volume_set(volume_names.begin(), volume_names.end());
  // A container with neither volumes nor bind mounts needs no helper, so its backup does not
  // depend on the helper image being available.
  if (!volume_names.empty() || !collect_bind_mounts_from_inspect(inspect, volume_set).entries.empty()) {
    co_await ensure_helper_image(client);
  }
  auto mounts = co_await probe_backup_bind_mounts(client, inspect, volume_set);
  // A set, so an index requested twice counts once: 0, 0, 2 becomes 0, 2. An index that matches no
  // probed mount is refused here, while the container is still untouched.
  std::set<std::uint32_t> include;
  for (const auto index : request.include_bind_mount_indices) {
    const bool known = std::any_of(mounts.begin(), mounts.end(), [&](const auto& m) { return m.index == index; });
    if (!known) {
      throw CoreApiError::invalid_param("includeBindMountIndices contains unknown bind mount index " +
                                        std::to_string(index));
    }
    include.insert(index);
  }
  apply_bind_mount_selection(mounts, include);
  const auto included = static_cast<std::uint32_t>(std::count_if(mounts.begin(), mounts.end(), [](const auto& m) { return m.included; }));
  // The five are the three fixed stages before the copies, the packing stage and the final count.
  // With two volumes and one included mount the total is 8: volumes are steps 4 and 5, the mount
  // is 6 and packing is 7.
  const auto total = static_cast<std::uint32_t>(volume_names.size()) + included + 5;

  co_await progress->emit(stage("Inspecting container", 1, total));
  // Only a running container is paused. For one that is stopped or already paused nothing is
  // recorded, so nothing is unpaused later.
  if (request.pause && text_at(inspect, "/State/Status"_json_pointer) == "running") {
    record_backup_step(cleanup, [&](BackupJournalRecord& r) { r.paused_container = container_id; });
    co_await engine_json(client, "POST", engine::named_target("/containers", container_id).literal("/pause").str());
    // Set after the engine has accepted the pause, while the journal was written before it: the
    // record has to cover a process that dies during the call, the flag only a call that returned.
    cleanup.paused = true;
    cleanup.unpause_target = container_id;
  }

  ensure_not_cancelled(*token, kBackupCancelled);
  co_await progress->emit(stage("Committing container", 2, total));
  // Docker accepts only lower case in repository names, while container names may hold capitals:
  // "Web" gives "tidewharf-backup/web".
  const std::string repository = "tidewharf-backup/" + lower_ascii(name);
  const std::string tag = backup_timestamp(std::chrono::system_clock::now());
  engine::Target commit("/commit");
  commit.query("container", container_id).query("repo", repository).query("tag", tag);
  // Docker pauses a container during a commit by default; turning that off leaves the choice to
  // request.pause alone.
  commit.query("comment", "").query("author", "").flag("pause", false);
  // The reference is built from values chosen here, not from the engine's reply, so the journal
  // can name the image before it exists.
  const std::string image_reference = repository + ":" + tag;
  record_backup_step(cleanup, [&](BackupJournalRecord& r) { r.committed_image = image_reference; });
  co_await engine_json(client, "POST", commit.str(), nlohmann::json::object());
  cleanup.committed_image = image_reference;

  ensure_not_cancelled(*token, kBackupCancelled);
  co_await progress->emit(stage("Exporting image", 3, total));
  std::uint64_t bytes_written = 0;
  {
    // The inner scope closes the sink before the packing step opens image.tar for reading.
    FileSink image_tar(staging / "image.tar", true);
    engine::EngineRequest export_request{
        .method = "GET", .target = engine::named_target("/images", image_reference).literal("/get").str()};
    auto reader = co_await open_engine_body(client, std::move(export_request));
    // The image is streamed piece by piece, so its size does not matter for memory, and a cancel
    // is noticed while waiting for the next piece. The loop ends when the reader has no more.
    while (auto piece = co_await next_item_or_cancelled(reader, *token, kBackupCancelled)) {
      image_tar.write(*piece);
      // A running total, not the size of the piece: pieces of 10 and 5 bytes report 10, then 15.
      // Packing later counts on from the last value, so the progress never falls back.
      bytes_written += piece->size();
      ipc::ContainerBackupProgress written{ipc::BackupBytesWritten{bytes_written}};
      co_await progress->emit(std::move(written));
    }
    image_tar.finish();
  }

  const fs::path volumes_dir = staging / "volumes";
  fs::create_directories(volumes_dir);
  std::vector<ArchiveVolumeBackupInfo> volumes;
  // Stages 1 to 3 are taken by the inspection, the commit and the export; volumes and mounts share
  // this counter, so their numbers run on without a gap.
  std::uint32_t current = 4;
  for (const auto& volume : volume_names) {
    ensure_not_cancelled(*token, kBackupCancelled);
    co_await progress->emit(stage("Backing up volume: " + volume, current++, total));
    HelperMountSource source{HelperMountSource::Kind::Volume, volume};
    const auto size = co_await copy_through_helper(client, std::move(source),
                                                   volumes_dir / (volume + ".tar.gz"), *token, cleanup);
    volumes.push_back({volume, "ok", size});
  }
  // Made only when a mount is included; the packing step skips the folder when it is missing.
  if (included > 0) fs::create_directories(staging / "bind_mounts");
  for (auto& mount : mounts) {
    if (!mount.included) continue;
    ensure_not_cancelled(*token, kBackupCancelled);
    co_await progress->emit(stage("Backing up bind mount: " + mount.host_path, current++, total));
    HelperMountSource source{HelperMountSource::Kind::HostPath, mount.host_path};
    // The file is named after the mount's index, since a host path contains separators. The size
    // goes into the same entries that the manifest takes over below.
    mount.size_bytes =
        co_await copy_through_helper(client, std::move(source),
                                     staging / "bind_mounts" / (std::to_string(mount.index) + ".tar.gz"), *token,
                                     cleanup);
  }

  // Read before the flag is cleared, because the manifest has to say whether the copies were made
  // from a paused container.
  const bool was_paused = cleanup.paused;
  if (cleanup.paused) {
    // The container runs again as soon as its data is copied, without waiting for the packing. If
    // this call throws, the flag is still set and the undo tries once more; the journal forgets
    // the pause only after it succeeded.
    co_await unpause_container(client, container_id);
    cleanup.paused = false;
    record_backup_step(cleanup, [](BackupJournalRecord& r) { r.paused_container.reset(); });
  }
  ensure_not_cancelled(*token, kBackupCancelled);
  // Written last of the staged files, as it holds the sizes that were known only once each copy
  // had finished.
  ArchiveBackupManifest manifest{.version = kBackupFormatVersion,
                                 .tidewharf_version = platform::tidewharf_version(),
                                 .created_at = rfc3339_utc(std::chrono::system_clock::now()),
                                 .container_name = name,
                                 .container_id = container_id,
                                 .image = image,
                                 .paused_during_backup = was_paused,
                                 .volumes = std::move(volumes),
                                 .bind_mounts = std::move(mounts)};
  write_private_file(staging / "manifest.json", serialize_archive_backup_manifest(manifest));

  co_await progress->emit(stage("Packing archive", total - 1, total));
  ensure_not_cancelled(*token, kBackupCancelled);
  // Looked at again: the path may have changed during the run.
  const BackupOutput output = plan_backup_output(request.output_path, request.overwrite_output, staging);
  record_backup_step(cleanup, [&](BackupJournalRecord& r) { r.partial_output = output.partial.string(); });
  // Set before the file is opened, so a partial left by a failing open or pack is deleted as well.
  cleanup.partial_output = output.partial;
  std::shared_ptr<ByteSink> file = open_backup_partial(output);
  // Compressing blocks, so it is handed to run_blocking. The closure holds its own copies of the
  // path and the shared pointers and so depends on no local of this coroutine.
  auto pack = [file, staging, progress, token, bytes_written] {
    pack_backup_archive(*file, staging, progress, token, bytes_written);
    return 0;
  };
  co_await async::run_blocking(std::move(pack));
  ensure_not_cancelled(*token, kBackupCancelled);
  const std::uint64_t size = co_await publish_backup_output(output, *token, kBackupCancelled);
  // Cleared only after publishing has returned; a cancel or failure before that still has the
  // partial deleted.
  cleanup.partial_output.reset();
  // The archive is the user's now: no later start may take it for a partial.
  record_backup_step(cleanup, [](BackupJournalRecord& r) { r.partial_output.reset(); });
  ipc::ContainerBackupProgress completed{ipc::BackupCompleted{request.output_path, size}};
  co_await progress->emit(std::move(completed));
}

// Whether a failed step was the engine's own answer (a container no longer
// paused, an image already gone), which a later try would get again, rather
// than an engine that could not be reached.
bool engine_answered(const std::exception& e) {
  // The engine's error arrives either wrapped in a CoreApiError or bare, so both forms are looked
  // into. Any other exception counts as an engine that was not reached.
  const auto* core = dynamic_cast<const CoreApiError*>(&e);
  const engine::EngineError* engine = core != nullptr ? core->docker() : dynamic_cast<const engine::EngineError*>(&e);
  return engine != nullptr && engine->kind() == engine::EngineError::Kind::Api;
}

// One engine step of the undo; false when the engine could not be reached
// for it (logged either way).
asio::awaitable<bool> undo_step(asio::awaitable<void> step, const std::string& what) {
  try {
    // An asio awaitable does not start until it is awaited, so even the first error of the step is
    // raised inside this try.
    co_await std::move(step);
    co_return true;
  } catch (const std::exception& e) {
    platform::module_logger("tidewharf_core::backup::job")->warn("{} after the backup failed: {}", what, e.what());
    co_return engine_answered(e);
  }
}

// What the pipeline left changed, undone whatever its outcome. False when
// the engine could not be reached for a step: what the record names is
// then still there.
asio::awaitable<bool> undo_backup_changes(engine::EngineClient& client, const ipc::BackupContainerParams& request,
                                          const BackupJobCleanup& cleanup) {
  // No cancel token is passed in, so a cancelled backup is still undone in full. Each step is
  // tried even if an earlier one failed to reach the engine, and one such failure makes the result
  // false.
  bool reached = true;
  if (cleanup.paused) {
    const std::string& paused = cleanup.unpause_target.value_or(request.container_id);
    reached = co_await undo_step(unpause_container(client, paused), "unpausing");
  }
  if (cleanup.committed_image) {
    const std::string& image = *cleanup.committed_image;
    const bool removed = co_await undo_step(remove_image(client, image, true, false), "removing image " + image);
    reached = removed && reached;
  }
  if (cleanup.partial_output) {
    // The file is local, so a failed removal is ignored here and does not count against reaching
    // the engine.
    std::error_code ec;
    fs::remove(*cleanup.partial_output, ec);
  }
  co_return reached;
}

// Takes its arguments by value: they are kept in the coroutine's frame and outlive the call that
// created it.
asio::awaitable<void> run_backup_job(engine::EngineClient client, std::string host_key,
                                     ipc::BackupContainerParams request, ActiveBackupRegistryHandle registry,
                                     std::shared_ptr<ProgressChannel> progress, std::shared_ptr<JobToken> token,
                                     std::optional<BackupJournalPlace> journal_place) {
  // The request may name the container by name or short id; the full id is looked up first so that
  // the registry sees one key for one container. The guard holds the entry until the undo is over.
  const auto inspect = co_await engine::inspect_container_raw(client, request.container_id);
  std::string container_id = text_at(inspect, "/Id"_json_pointer);
  if (container_id.empty()) container_id = request.container_id;
  ActiveBackupGuard guard = registry->register_backup(host_key, container_id);

  require_absolute_path(request.output_path, "outputPath");
  // One id names the staging folder, the journal file and the helpers' label, which ties together
  // all that a run leaves behind.
  const std::string job_id = host_resolver::random_uuid_v4();
  const fs::path staging_path = fs::temp_directory_path() / ("tidewharf-backup-" + job_id);
  // Before anything is changed: what the end would refuse is refused now.
  plan_backup_output(request.output_path, request.overwrite_output, staging_path);
  std::optional<BackupJournal> journal;
  if (journal_place) {
    journal.emplace(journal_place->folder, BackupJournalRecord{.job_id = job_id,
                                                               .host_id = host_key,
                                                               .container_id = container_id,
                                                               .staging_folder = staging_path.string(),
                                                               .engine = journal_place->engine,
                                                               .saved_host = journal_place->saved_host});
    // Saved before the staging folder is created, so an interruption right after that can still be
    // cleaned up.
    journal->save();
  }
  std::exception_ptr failure;
  bool undone = false;
  {
    // This scope ends before the journal is dealt with, so the staging folder goes while the
    // record naming it still exists.
    TempFolder staging = TempFolder::at(staging_path);
    BackupJobCleanup cleanup;
    if (journal) cleanup.journal = &*journal;
    try {
      co_await run_backup_pipeline(client, staging.path(), request, progress, token, cleanup);
    } catch (...) {
      failure = std::current_exception();
    }
    undone = co_await undo_backup_changes(client, request, cleanup);
  }
  // Everything recorded is undone by now, the staging folder included;
  // unless the engine went away meanwhile: then the record stays, and the
  // next start undoes what it names there.
  if (journal && undone) journal->remove();
  if (journal && !undone) {
    platform::module_logger("tidewharf_core::backup::job")
        ->warn("backup {}: the engine could not be reached to undo what the backup changed there; the next start "
               "undoes it",
               job_id);
  }
  // Thrown only now, so the caller sees the pipeline's own error; trouble during the undo was
  // merely logged.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void pack_backup_archive(ByteSink& file, const fs::path& staging_dir, std::shared_ptr<ProgressChannel> progress,
                         std::shared_ptr<JobToken> token, std::uint64_t bytes_written) {
  // Bytes pass from the tar writer through gzip into the counter and on to the file, so the
  // progress grows by compressed bytes on top of the starting count. Each writer refers to the one
  // declared before it, so the order of declaration matters.
  BackupProgressWriter counter(file, std::move(progress), token, bytes_written);
  GzipEncoder gzip(counter);
  TarWriter tar(gzip);
  // The small manifest and configuration come ahead of the image, so a reader of the stream meets
  // them first.
  tar.add_file(staging_dir / "manifest.json", "manifest.json");
  ensure_not_cancelled(*token, kBackupCancelled);
  tar.add_file(staging_dir / "config.json", "config.json");
  ensure_not_cancelled(*token, kBackupCancelled);
  tar.add_file(staging_dir / "image.tar", "image.tar");
  ensure_not_cancelled(*token, kBackupCancelled);
  for (const char* folder : {"volumes", "bind_mounts"}) {
    if (!fs::is_directory(staging_dir / folder)) continue;
    tar.add_tree(staging_dir / folder, folder);
    ensure_not_cancelled(*token, kBackupCancelled);
  }
  // Reached only when no check above has thrown; a cancelled pack leaves the archive without its
  // ending.
  tar.finish();
}

ProgressEvents run_backup_stream(const asio::any_io_executor& executor, std::string host_key,
                                 engine::EngineClient engine, ipc::BackupContainerParams request,
                                 ActiveBackupRegistryHandle registry, streaming::CancelReceiver cancel,
                                 std::optional<BackupJournalPlace> journal) {
  // The closure owns everything the job needs, as the job may start after this function has
  // returned; each call hands copies on to the coroutine.
  ProgressJob job = [engine = std::move(engine), host_key = std::move(host_key), request = std::move(request),
                     registry = std::move(registry), journal = std::move(journal)](
                        std::shared_ptr<ProgressChannel> progress, std::shared_ptr<JobToken> token) {
    return run_backup_job(engine, host_key, request, registry, std::move(progress), std::move(token), journal);
  };
  return start_progress_job(executor, std::move(job), std::move(cancel));
}

}  // namespace tidewharf::core::backup
