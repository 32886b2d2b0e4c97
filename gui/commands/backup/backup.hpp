#pragma once

// The desktop program's backup commands: backup and restore of a container
// of the current engine as channel streams, and the planning commands
// (backup targets, archive preview, restore target probe, bind-mount size).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/backup/bind_mount_size.hpp"
#include "core/backup/backup_preview.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/app_state.hpp"
#include "ipc_types/backup.hpp"
#include "ipc_types/restore_options.hpp"

namespace tidewharf::gui::commands {

// Backups and restores share one scope: a backup is keyed by its container
// id, a restore by "restore-" and its archive path, both exactly as given.
inline constexpr const char* kBackupStreamScope = "backup";

// Registers the key for a backup task when it is free, tested and taken
// under one hold of the registry's lock; the registration's number. Throws
// CommandError Conflict "backup task already running: {id}" when it is not.
boost::asio::awaitable<std::uint64_t> register_backup_task(streams::StreamRegistry& registry, streams::StreamKey key,
                                                           core::streaming::CancelSender registration);

// The core restore's parameters: the options carried over as they are,
// remaps not given as an empty list, port bindings not given left not given.
// (Named in full: a file compiled in the same batch may know the desktop's
// own ipc namespace.)
tidewharf::ipc::RestoreContainerParams restore_options_to_request(
    tidewharf::ipc::backup::RestoreContainerOptions options, std::string archive_path);

// {"containerId", "savePath", "options", "channel"}: starts the backup (an
// existing file at savePath is replaced) and answers null at once; its
// progress goes to the channel, and what it changes is recorded in
// `journal_dir` (backup_recovery.hpp) until it has undone it. Throws
// InvalidArgs, the Conflict, or the engine handle's CommandError (then
// nothing is started or kept).
boost::asio::awaitable<nlohmann::json> backup_container(const state::AppState& state, const Invocation& invocation,
                                                        std::filesystem::path journal_dir);
// {"backupPath", "options", "channel"}: the same for a restore.
boost::asio::awaitable<nlohmann::json> restore_container(const state::AppState& state, const Invocation& invocation);

// {"containerName"}: the container's volumes and probed bind mounts, as
// desktop-form text.
boost::asio::awaitable<std::string> inspect_backup_targets(const state::AppState& state, const nlohmann::json& args);
// {"savePath"}: what restoring the archive would meet, as desktop-form text.
boost::asio::awaitable<std::string> preview_backup(const state::AppState& state, const nlohmann::json& args,
                                                   std::chrono::milliseconds probe_limit = core::backup::kTargetProbeLimit);
// {"containerName", "hostPath"}: the container must exist; then what is at
// the host path, as desktop-form text.
boost::asio::awaitable<std::string> probe_bind_mount_target(
    const state::AppState& state, const nlohmann::json& args,
    std::chrono::milliseconds probe_limit = core::backup::kTargetProbeLimit);
// {"containerName", "hostPath"}: the bytes under the host path, 0 when it
// could not be measured within the limit.
boost::asio::awaitable<std::uint64_t> estimate_bind_mount_size(
    const state::AppState& state, const nlohmann::json& args,
    std::chrono::milliseconds limit = core::backup::kBindMountSizeLimit);

}  // namespace tidewharf::gui::commands
