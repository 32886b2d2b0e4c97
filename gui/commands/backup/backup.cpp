#include "gui/commands/backup/backup.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "core/async/spawn.hpp"
#include "core/backup/backup_helper.hpp"
#include "core/backup/backup_job.hpp"
#include "core/backup/backup_targets.hpp"
#include "core/backup/restore_job.hpp"
#include "core/engine/container_calls.hpp"
#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/backup/backup_forms.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_task.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using core::error::CoreApiError;
using core::streaming::CancelReceiver;

namespace {

// The steps every backup and restore shares once its arguments are read:
// the key reserved, the core stream started by `start` (which gets the
// operation's cancel end and may fail with the engine handle's error, in
// which case the key is given back), the channel task spawned.
template <class Start>
asio::awaitable<nlohmann::json> start_backup_task(const state::AppState& state, streams::StreamKey key,
                                                  std::shared_ptr<shell::FrontendChannel> channel, Start start) {
  auto executor = co_await asio::this_coro::executor;
  core::streaming::CancelSignal registration_signal = core::streaming::make_cancel_signal(executor);
  const std::uint64_t registration =
      co_await register_backup_task(*state.stream_registry, key, std::move(registration_signal.sender));
  core::streaming::CancelSignal operation = core::streaming::make_cancel_signal(executor);
  std::optional<core::backup::ProgressEvents> events;
  std::exception_ptr failed;
  try {
    events.emplace(co_await start(std::move(operation.receiver)));
  } catch (...) {
    // Whatever stopped the start, the key must not stay taken.
    failed = std::current_exception();
  }
  if (failed) {
    co_await state.stream_registry->unregister_stream(key, registration);
    std::rethrow_exception(failed);
  }
  // Stopping the task, or a channel that is gone, cancels the operation.
  auto abort = [sender = std::make_shared<core::streaming::CancelSender>(std::move(operation.sender))] {
    sender->fire();
  };
  core::streaming::CancelSignal ended = core::streaming::make_cancel_signal(executor);
  std::string name = "channel stream task " + key.scope + "/" + key.id;
  core::async::spawn_logged(
      executor,
      streaming::channel_stream_task(std::move(key), std::make_unique<DesktopBackupEvents>(std::move(*events)),
                                     std::move(channel), state.stream_registry, std::move(abort),
                                     std::move(registration_signal.receiver), registration, std::move(ended.sender)),
      std::move(name));
  co_return nullptr;
}

// A core operation's failure as the front-end receives it.
template <class T>
asio::awaitable<T> as_command(asio::awaitable<T> operation) {
  std::optional<CommandError> failed;
  try {
    co_return co_await std::move(operation);
  } catch (const CoreApiError& e) {
    failed = core::error::engine_error_into_command_error(e);
  }
  throw *failed;
}

}  // namespace

asio::awaitable<std::uint64_t> register_backup_task(streams::StreamRegistry& registry, streams::StreamKey key,
                                                    core::streaming::CancelSender registration) {
  std::string id = key.id;
  const auto number = co_await registry.register_stream_if_free(std::move(key), std::move(registration));
  if (!number) throw CommandError(CommandError::Kind::Conflict, "backup task already running: " + id);
  co_return *number;
}

ipc::RestoreContainerParams restore_options_to_request(ipc::backup::RestoreContainerOptions options,
                                                       std::string archive_path) {
  ipc::RestoreContainerParams params;
  params.archive_path = std::move(archive_path);
  params.container_name = std::move(options.container_name);
  switch (options.volume_strategy) {
    case ipc::backup::VolumeConflictStrategy::Overwrite: params.volume_strategy = ipc::VolumeConflictStrategy::Overwrite; break;
    case ipc::backup::VolumeConflictStrategy::Skip: params.volume_strategy = ipc::VolumeConflictStrategy::Skip; break;
    case ipc::backup::VolumeConflictStrategy::Rename: params.volume_strategy = ipc::VolumeConflictStrategy::Rename; break;
  }
  if (options.port_bindings) {
    params.port_bindings.emplace();
    for (auto& p : *options.port_bindings) {
      params.port_bindings->push_back({std::move(p.host_ip), p.host_port, p.container_port, std::move(p.protocol)});
    }
  }
  for (auto& r : options.bind_mount_remaps.value_or(std::vector<ipc::backup::BindMountRemap>{})) {
    params.bind_mount_remaps.push_back({r.index, std::move(r.new_host_path), r.restore_data});
  }
  return params;
}

asio::awaitable<nlohmann::json> backup_container(const state::AppState& state, const Invocation& invocation,
                                                 std::filesystem::path journal_dir) {
  const auto& args = invocation.args();
  auto container_id = required_arg<std::string>(args, "backup_container", "containerId");
  auto save_path = required_arg<std::string>(args, "backup_container", "savePath");
  auto options = required_arg<ipc::backup::BackupContainerOptions>(args, "backup_container", "options");
  auto channel = invocation.channel();
  auto executor = co_await asio::this_coro::executor;
  ipc::BackupContainerParams params{.container_id = container_id,
                                    .output_path = std::move(save_path),
                                    .pause = options.pause,
                                    .include_bind_mount_indices = std::move(options.include_bind_mount_indices),
                                    .overwrite_output = true};
  auto start = [&](CancelReceiver cancel) -> asio::awaitable<core::backup::ProgressEvents> {
    state::CurrentConnection current = co_await state::read_current_connection(state);
    std::string host_key = state::docker_client_key(current.client);
    // The record names the connection itself (its key alone cannot be
    // turned back into an engine at the next start) and, for an SSH
    // connection, the saved host to forward anew.
    core::backup::BackupJournalPlace journal{
        .folder = std::move(journal_dir), .engine = current.client, .saved_host = state::saved_host_of(current)};
    auto engine = co_await state::docker_for_client(state, std::move(current.client));
    co_return core::backup::run_backup_stream(executor, std::move(host_key), std::move(engine), std::move(params),
                                              state.active_backups, std::move(cancel), std::move(journal));
  };
  co_return co_await start_backup_task(state, streams::build_stream_key(kBackupStreamScope, std::move(container_id)),
                                       std::move(channel), start);
}

asio::awaitable<nlohmann::json> restore_container(const state::AppState& state, const Invocation& invocation) {
  const auto& args = invocation.args();
  auto backup_path = required_arg<std::string>(args, "restore_container", "backupPath");
  auto options = required_arg<ipc::backup::RestoreContainerOptions>(args, "restore_container", "options");
  auto channel = invocation.channel();
  auto executor = co_await asio::this_coro::executor;
  std::string id = "restore-" + backup_path;
  auto params = restore_options_to_request(std::move(options), std::move(backup_path));
  auto start = [&](CancelReceiver cancel) -> asio::awaitable<core::backup::ProgressEvents> {
    auto engine = co_await state::current_docker_with_context(state);
    co_return core::backup::run_restore_stream(executor, std::move(engine), std::move(params), std::move(cancel));
  };
  co_return co_await start_backup_task(state, streams::build_stream_key(kBackupStreamScope, std::move(id)),
                                       std::move(channel), start);
}

asio::awaitable<std::string> inspect_backup_targets(const state::AppState& state, const nlohmann::json& args) {
  auto name = required_arg<std::string>(args, "inspect_backup_targets", "containerName");
  auto engine = co_await state::current_docker_with_context(state);
  auto targets = co_await as_command(core::backup::inspect_backup_targets(engine, std::move(name)));
  co_return desktop_form(targets);
}

asio::awaitable<std::string> preview_backup(const state::AppState& state, const nlohmann::json& args,
                                            std::chrono::milliseconds probe_limit) {
  auto path = required_arg<std::string>(args, "preview_backup", "savePath");
  auto engine = co_await state::current_docker_with_context(state);
  auto preview = co_await as_command(core::backup::preview_backup(engine, std::move(path), probe_limit));
  co_return desktop_form(preview);
}

namespace {

// The container must exist before its bind mount is looked at.
asio::awaitable<ipc::TargetProbe> probe_after_inspect(core::engine::EngineClient engine, std::string name,
                                                      std::string host_path, std::chrono::milliseconds limit) {
  co_await core::engine::inspect_container_raw(engine, std::move(name));
  co_return co_await core::backup::probe_with_helper_container(engine, std::move(host_path), limit);
}

}  // namespace

asio::awaitable<std::string> probe_bind_mount_target(const state::AppState& state, const nlohmann::json& args,
                                                     std::chrono::milliseconds probe_limit) {
  auto name = required_arg<std::string>(args, "probe_bind_mount_target", "containerName");
  auto host_path = required_arg<std::string>(args, "probe_bind_mount_target", "hostPath");
  auto engine = co_await state::current_docker_with_context(state);
  auto probe = co_await as_command(probe_after_inspect(std::move(engine), std::move(name), std::move(host_path), probe_limit));
  co_return desktop_form(probe);
}

asio::awaitable<std::uint64_t> estimate_bind_mount_size(const state::AppState& state, const nlohmann::json& args,
                                                        std::chrono::milliseconds limit) {
  auto name = required_arg<std::string>(args, "estimate_bind_mount_size", "containerName");
  auto host_path = required_arg<std::string>(args, "estimate_bind_mount_size", "hostPath");
  auto engine = co_await state::current_docker_with_context(state);
  co_return co_await as_command(core::backup::estimate_bind_mount_size(engine, std::move(name), std::move(host_path), limit));
}

}  // namespace tidewharf::gui::commands
