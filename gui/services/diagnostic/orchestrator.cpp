/*
 * Runs a bundle from request to ZIP file. run_bundle checks the connection and the save path,
 * resolves the containers and creates a staging folder; collect_and_pack then fills it step by
 * step and packs it. What the collectors find gathers in one Accumulated and ends up in the
 * manifest, so the manifest is written after them and before the pack. A failed container or
 * system request becomes a manifest entry, while a failure of the preparation, the manifest or the
 * pack ends the run. run_bundle removes the staging folder whether or not the packing succeeded.
 */
#include "gui/services/diagnostic/orchestrator.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <boost/asio/this_coro.hpp>

#include "core/async/async_semaphore.hpp"
#include "core/async/join_all.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/url.hpp"
#include "core/error/command_error.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "gui/services/diagnostic/file_job.hpp"
#include "gui/services/diagnostic/packer.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace hr = core::host_resolver;

namespace {

constexpr const char* kProjectLabel = "com.docker.compose.project";
constexpr const char* kWorkingDirLabel = "com.docker.compose.project.working_dir";

std::mutex g_targets_hook_mutex;
TargetsResolvedHook g_targets_hook;

// Copies the hook under the lock and calls it after the lock is released, so a hook may itself
// call set_targets_resolved_hook without deadlocking.
void call_targets_hook(const std::vector<ContainerTarget>& targets) {
  TargetsResolvedHook hook;
  {
    std::lock_guard lock(g_targets_hook_mutex);
    hook = g_targets_hook;
  }
  if (!hook) return;
  std::vector<std::string> ids;
  for (const auto& t : targets) ids.push_back(t.id);
  hook(ids);
}

void send(const ProgressSender& progress, BundleProgress frame) {
  if (progress) progress->send(std::move(frame));
}

// Goes from the path's form to an actual write. A directory at the path is refused even with
// overwrite set, and since fs::status follows links, so is a link to one. Missing parent folders
// are created.
void check_save_path(const fs::path& save, bool overwrite) {
  if (!save.is_absolute()) throw BundleError::save_path_not_absolute(save.string());
  std::error_code ec;
  const auto status = fs::status(save, ec);
  if (!ec && fs::is_directory(status)) throw BundleError::destination_exists(save.string());
  if (!ec && fs::exists(status) && !overwrite) throw BundleError::destination_exists(save.string());
  const fs::path parent = save_path_parent(save);
  fs::create_directories(parent, ec);
  if (ec) throw BundleError::save_path_not_writable(parent.string() + ": " + ec.message());
  // Creating a real file finds obstacles that permission bits don't show, such as a read-only
  // mount. mkostemp writes the final name into the string.
  std::string probe = (parent / ".tmpXXXXXX").string();
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    throw BundleError::save_path_not_writable(parent.string() + ": " + std::generic_category().message(errno));
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

// mkdtemp replaces the X characters in place, so `pattern` ends up as the new folder's path. The
// system_error becomes a BundleError because run_bundle calls this through file_job.
fs::path make_staging_dir() {
  std::string pattern = (fs::temp_directory_path() / ".tmpXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
  return pattern;
}

// project and working_dir stay empty for a single container; for a stack they go into the event
// filter.
struct Resolved {
  std::vector<ContainerTarget> targets;
  ManifestTargetSummary summary;
  std::optional<std::string> project;
  std::optional<std::string> working_dir;
};

ContainerTarget target_of(std::string id, const std::optional<std::string>& name) {
  ContainerTarget t;
  t.id = std::move(id);
  // Reads t.id because `id` has been moved from. The display name falls back to this 12-character
  // id when the engine gives no usable name.
  t.short_id = first_chars(t.id, 12);
  t.name = container_display_name(name, t.short_id);
  return t;
}

asio::awaitable<Resolved> resolve_targets(core::engine::EngineClient& client, const BundleTarget& target) {
  Resolved out;
  if (const auto* single = std::get_if<BundleTargetContainer>(&target.value)) {
    std::optional<core::engine::EngineError> failure;
    nlohmann::json record;
    try {
      std::string path = core::engine::Target("/containers").segment(single->container_id).literal("/json").str();
      record = co_await client.get_json(std::move(path));
    } catch (const core::engine::EngineError& e) {
      failure = e;
    }
    // Only a 404 answer means that the container doesn't exist; other engine failures keep their
    // own text.
    if (failure && failure->kind() == core::engine::EngineError::Kind::Api && failure->status() == 404) {
      throw BundleError::target_not_found(single->container_id);
    }
    if (failure) throw BundleError::engine(failure->what());
    // The engine's full id replaces what the request gave, which may be a name or a shortened id.
    std::string id = record.contains("Id") && record["Id"].is_string() ? record["Id"].get<std::string>()
                                                                       : single->container_id;
    std::optional<std::string> name;
    if (record.contains("Name") && record["Name"].is_string()) name = record["Name"].get<std::string>();
    ContainerTarget t = target_of(std::move(id), name);
    // Moved last, after id and name have been read from it. Targets of a stack get no inspect
    // record here.
    t.inspect = std::move(record);
    out.summary.value = ManifestTargetContainer{t.id, t.name};
    out.targets.push_back(std::move(t));
    co_return out;
  }
  const auto& stack = std::get<BundleTargetComposeStack>(target.value);
  // For the project "shop" this dumps to {"label":["com.docker.compose.project=shop"]}. The all
  // flag makes the listing include stopped containers.
  const nlohmann::json filters = {{"label", {std::string(kProjectLabel) + "=" + stack.project_name}}};
  std::string path = core::engine::Target("/containers/json").flag("all", true).query("filters", filters.dump()).str();
  std::optional<std::string> failure;
  nlohmann::json listing;
  try {
    listing = co_await client.get_json(std::move(path));
  } catch (const core::engine::EngineError& e) {
    failure = e.what();
  }
  if (failure) throw BundleError::engine(*failure);
  // An answer that isn't an array counts as an empty list and so ends in stack_has_no_containers.
  for (const auto& c : listing.is_array() ? listing : nlohmann::json::array()) {
    if (!c.contains("Id") || !c["Id"].is_string()) continue;
    // Two stacks may share a project name in different folders. When a working directory is given,
    // a container stays only if its label is exactly that text; one without the label is dropped.
    if (stack.working_dir) {
      const auto labels = c.find("Labels");
      if (labels == c.end() || !labels->is_object()) continue;
      const auto dir = labels->find(kWorkingDirLabel);
      if (dir == labels->end() || !dir->is_string() || dir->get<std::string>() != *stack.working_dir) continue;
    }
    std::optional<std::string> name;
    const auto names = c.find("Names");
    if (names != c.end() && names->is_array() && !names->empty() && (*names)[0].is_string()) {
      name = (*names)[0].get<std::string>();
    }
    out.targets.push_back(target_of(c["Id"].get<std::string>(), name));
  }
  if (out.targets.empty()) throw BundleError::stack_has_no_containers(stack.project_name);
  // Gives a fixed order, whatever the engine lists first, since the position decides each
  // container's progress index and its place in the manifest. Equal names are ordered by id.
  std::stable_sort(out.targets.begin(), out.targets.end(), [](const ContainerTarget& a, const ContainerTarget& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  });
  ManifestTargetComposeStack summary{stack.project_name, {}, {}};
  for (const auto& t : out.targets) {
    summary.container_ids.push_back(t.id);
    summary.container_names.push_back(t.name);
  }
  out.summary.value = std::move(summary);
  out.project = stack.project_name;
  out.working_dir = stack.working_dir;
  co_return out;
}

// Edits the document in place and only overwrites usernames that are present. After a failed /info
// request `info` is null, and the first check returns without touching it.
void blank_registry_usernames(nlohmann::json& info) {
  if (!info.is_object()) return;
  auto registry = info.find("RegistryConfig");
  if (registry == info.end() || !registry->is_object()) return;
  auto configs = registry->find("IndexConfigs");
  if (configs == registry->end() || !configs->is_object()) return;
  for (auto& [key, value] : configs->items()) {
    if (value.is_object() && value.contains("Username")) value["Username"] = "";
  }
}

// The two requests fail independently: a failed one leaves null in system.json and adds an entry
// to `errors`, and the file is written either way.
asio::awaitable<StagedFile> collect_system(core::engine::EngineClient client, fs::path staging,
                                           std::vector<ManifestError>& errors) {
  nlohmann::json version = nullptr;
  nlohmann::json info = nullptr;
  std::optional<std::string> failure;
  try {
    version = co_await client.get_json("/version");
  } catch (const core::engine::EngineError& e) {
    failure = e.what();
  }
  if (failure) errors.push_back(manifest_error("system.json", "version: " + *failure));
  // Without the reset a failed version request would also be reported as an info failure.
  failure.reset();
  try {
    info = co_await client.get_json("/info");
  } catch (const core::engine::EngineError& e) {
    failure = e.what();
  }
  if (failure) errors.push_back(manifest_error("system.json", "info: " + *failure));
  blank_registry_usernames(info);
  nlohmann::json doc = {{"version", std::move(version)}, {"info", std::move(info)}};
  fs::path path = staging / "system.json";
  co_await write_json_file(path, std::move(doc));
  StagedFile file = co_await stat_staged_file(path, "system.json");
  co_return file;
}

// One container's collection under a permit of the run's semaphore.
asio::awaitable<ContainerCollection> collect_container_task(std::shared_ptr<core::async::AsyncSemaphore> semaphore,
                                                           ContainerInputs inputs) {
  // The permit lives in this coroutine's frame until the task ends, by return or exception, so the
  // slot is freed in both cases.
  std::optional<core::async::SemaphorePermit> permit = co_await semaphore->acquire();
  if (!permit) throw BundleError::other("container semaphore closed: semaphore closed");
  ContainerCollection collected = co_await collect_container(std::move(inputs));
  co_return collected;
}

// files keeps its order: system.json, then the containers' files in target order, then the events.
// image_refs feeds the event filter and isn't written to the manifest.
struct Accumulated {
  std::vector<StagedFile> files;
  std::vector<ManifestError> errors;
  std::vector<std::string> notes;
  std::vector<std::string> image_refs;
  std::uint32_t redacted = 0;
};

// Everything from the system step to the packed file. Returns only once
// every container task and a started pack have ended, however it ends.
asio::awaitable<ManifestSummary> collect_and_pack(std::shared_ptr<shell::AppHandle> app, const state::AppState& state,
                                                  const BundleRequest& request, const ProgressSender& progress,
                                                  CollectorContext context, Resolved resolved,
                                                  std::string stats_host_id) {
  send(progress, BundleProgress{ProgressCollectingSystem{}});
  Accumulated acc;
  StagedFile system = co_await collect_system(context.client, context.staging_dir, acc.errors);
  acc.files.push_back(std::move(system));

  auto semaphore = core::async::AsyncSemaphore::create(4);
  const auto total = clamp_u32(resolved.targets.size());
  std::vector<asio::awaitable<ContainerCollection>> tasks;
  for (std::size_t i = 0; i < resolved.targets.size(); ++i) {
    ContainerInputs inputs{app,           context,   resolved.targets[i], stats_host_id, progress,
                           clamp_u32(i), total,     request.redact_env,  request.window};
    // An awaitable starts only when awaited, so no container work runs before join_all.
    tasks.push_back(collect_container_task(semaphore, std::move(inputs)));
  }
  // A dropped run cancels the tasks here and the join waits for all of them.
  std::vector<core::async::Outcome<ContainerCollection>> outcomes = co_await core::async::join_all(std::move(tasks));
  std::vector<ManifestError> container_problems;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Outcomes are matched to targets by index. A failed container leaves an error under its name
    // and the others are kept.
    const std::string& name = resolved.targets[i].name;
    if (outcomes[i].ok()) continue;
    try {
      std::rethrow_exception(outcomes[i].error);
    } catch (const BundleError& e) {
      acc.errors.push_back(manifest_error(name, e.what()));
    } catch (const std::exception& e) {
      acc.errors.push_back(manifest_error(name, std::string("join: ") + e.what()));
    }
  }
  for (auto& outcome : outcomes) {
    if (!outcome.ok()) continue;
    ContainerCollection& c = *outcome.value;
    for (auto& f : c.files) acc.files.push_back(std::move(f));
    for (auto& e : c.errors) acc.errors.push_back(std::move(e));
    for (auto& n : c.notes) acc.notes.push_back(std::move(n));
    acc.redacted = add_clamped(acc.redacted, c.redacted_env_key_count);
    if (c.image_ref) acc.image_refs.push_back(std::move(*c.image_ref));
  }
  // std::unique drops only adjacent repeats, so the sort must come first: b, a, b becomes a, b, b
  // and then a, b.
  std::sort(acc.image_refs.begin(), acc.image_refs.end());
  acc.image_refs.erase(std::unique(acc.image_refs.begin(), acc.image_refs.end()), acc.image_refs.end());

  send(progress, BundleProgress{ProgressCollectingEvents{}});
  BundleEventFilter filter;
  for (const auto& t : resolved.targets) filter.container_ids.push_back(t.id);
  filter.image_refs = acc.image_refs;
  filter.compose_project = resolved.project;
  filter.compose_working_dir = resolved.working_dir;
  auto [events_file, events_error] =
      co_await collect_events(context, app, state, request.host_id, request.window, std::move(filter));
  acc.files.push_back(std::move(events_file));
  if (events_error) acc.errors.push_back(std::move(*events_error));

  // One instant serves as both generated_at and the window's end. The stats collector takes its
  // own end time, so its range can differ slightly.
  const UtcTime generated = utc_now();
  BundleManifest manifest;
  manifest.generated_at = bundle_timestamp(generated);
  manifest.tidewharf_version = kTidewharfVersion;
  manifest.host_id = request.host_id;
  manifest.target = resolved.summary;
  manifest.window = ManifestWindow{request.window,
                                   bundle_timestamp(generated - std::chrono::seconds(window_seconds(request.window))),
                                   manifest.generated_at};
  manifest.redact_env = request.redact_env;
  manifest.redacted_env_key_count = acc.redacted;
  // Has to run before acc.files is moved into `staged`. manifest.json doesn't list itself.
  for (const auto& f : acc.files) manifest.files.push_back(ManifestFile{f.zip_path, f.size_bytes});
  manifest.errors = acc.errors;
  manifest.notes = acc.notes;
  fs::path manifest_path = context.staging_dir / "manifest.json";
  nlohmann::json manifest_value = json::to_value(manifest);
  co_await write_json_file(manifest_path, std::move(manifest_value));
  StagedFile manifest_file = co_await stat_staged_file(manifest_path, "manifest.json");

  std::vector<StagedFile> staged;
  staged.push_back(std::move(manifest_file));
  for (auto& f : acc.files) staged.push_back(std::move(f));
  ManifestSummary summary;
  // Adds up staged sizes before compression, manifest included. If the containers give 5 files,
  // file_count below is 1 manifest + 1 system + 5 + 1 events = 8.
  for (const auto& f : staged) summary.total_size_bytes += f.size_bytes;
  summary.error_count = clamp_u32(manifest.errors.size());
  summary.note_count = clamp_u32(manifest.notes.size());
  summary.file_count = clamp_u32(staged.size());

  send(progress, BundleProgress{ProgressPacking{}});
  // Owns its data, because it runs on a pool thread. pack_bundle reports its failures as
  // BundleError itself, so file_job isn't needed.
  auto pack = [staged = std::move(staged), dest = fs::path(request.save_path), overwrite = request.overwrite] {
    pack_bundle(staged, dest, overwrite);
    return 0;
  };
  // The pack runs to its end on the pool; a cancel is seen after it.
  co_await core::async::run_blocking(std::move(pack));
  co_return summary;
}

}  // namespace

// An empty function removes the hook.
void set_targets_resolved_hook(TargetsResolvedHook hook) {
  std::lock_guard lock(g_targets_hook_mutex);
  g_targets_hook = std::move(hook);
}

// "report.zip" has an empty parent, which becomes ".", the current folder.
fs::path save_path_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Strips leading slashes only: "/web" gives "web", "/a/b" gives "a/b", and "/" or an empty name
// gives the fallback.
std::string container_display_name(const std::optional<std::string>& name, const std::string& fallback) {
  if (!name) return fallback;
  std::string_view rest = *name;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest.empty() ? fallback : std::string(rest);
}

asio::awaitable<std::string> run_bundle(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                        BundleRequest request, ProgressSender progress) {
  hr::DockerClient client = co_await state::current_docker_client(state);
  const std::string key = state::docker_client_key(client);
  // The current connection may have changed since the request was made; collecting then would read
  // another host than the one the bundle names.
  if (key != request.host_id) throw BundleError::host_mismatch(request.host_id, key);
  std::string stats_host_id;
  {
    // Copied within this scope so that the lock is released before the long work. This id goes to
    // the stats queries, while events use request.host_id.
    auto guard = co_await state.current_connection->mutex.lock();
    stats_host_id = state.current_connection->value.host_id;
  }
  std::optional<core::engine::EngineClient> engine;
  std::optional<std::string> engine_failure;
  try {
    engine.emplace(co_await state::docker_for_client(state, client));
  } catch (const core::error::CommandError& e) {
    engine_failure = e.what();
  }
  if (engine_failure) throw BundleError::other(*engine_failure);
  // With Unknown the live stats take one reading, as only Podman gets two.
  hr::EngineKind kind = hr::EngineKind::Unknown;
  try {
    hr::RuntimeContext runtime = co_await state::current_runtime_context(state);
    kind = hr::engine_kind_of(runtime.detected_kind);
  } catch (const core::error::CommandError&) {
    // No runtime context: the kind stays unknown and the run goes on.
  }
  const fs::path save(request.save_path);
  auto check = [save, overwrite = request.overwrite] {
    check_save_path(save, overwrite);
    return 0;
  };
  co_await file_job(std::move(check));
  Resolved resolved = co_await resolve_targets(*engine, request.target);
  call_targets_hook(resolved.targets);
  send(progress, BundleProgress{ProgressStarted{clamp_u32(resolved.targets.size())}});
  auto make = [] { return make_staging_dir(); };
  // The last preparatory step: a failure before it leaves no folder to remove.
  const fs::path staging = co_await file_job(std::move(make));

  CollectorContext context{*engine, staging, kind};
  // co_await isn't allowed inside a catch handler, so the exception is kept here until the awaited
  // removal is done.
  std::exception_ptr failure;
  ManifestSummary summary;
  try {
    summary = co_await collect_and_pack(app, state, request, progress, context, std::move(resolved),
                                        std::move(stats_host_id));
  } catch (...) {
    failure = std::current_exception();
  }
  // Nothing writes into the staging folder any more: the container tasks
  // and the pack have ended. A cancelled run still removes it.
  co_await asio::this_coro::reset_cancellation_state();
  // A failed removal is ignored, so it can't replace the result or the original failure.
  auto remove = [staging] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return 0;
  };
  co_await core::async::run_blocking(std::move(remove));
  if (failure) std::rethrow_exception(failure);
  // Sent only on success, and after the staging folder's removal.
  send(progress, BundleProgress{ProgressCompleted{request.save_path, summary}});
  co_return request.save_path;
}

}  // namespace tidewharf::gui::services::diagnostic
