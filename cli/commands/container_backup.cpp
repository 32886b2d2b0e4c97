/*
 * Builds the request records of backup and restore from the parsed commands and then runs each as
 * a stream with progress. Flags are parsed and paths made absolute beforehand, so a malformed
 * value throws a CliError before the stream starts. Backup may first make one unary call to learn
 * which bind mounts qualify, to the same host as the stream.
 */
#include "cli/commands/container_backup.hpp"

#include <algorithm>
#include <limits>

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/stream/progress.hpp"
#include "ipc_types/backup_preview.hpp"

namespace tidewharf::cli::commands {
namespace {

// Digits only, one leading "+" allowed, leading zeros allowed, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps `value` at or below `max` before the next multiplication, so
    // the 64-bit sum cannot overflow for the 16-bit and 32-bit limits used here. With max 65535,
    // "65536" passes through 6553 and is refused at the last digit.
    if (value > max) return std::nullopt;
  }
  return value;
}

}  // namespace

ipc::PortMapping parse_port_mapping(const std::string& value) {
  const auto colon = value.find(':');
  const auto fail = [] { return CliError::other("port mapping must be <container-port>:<host-port>"); };
  // Exactly one colon is accepted, so "80" and "1:2:3" both fail before any number is read.
  if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) throw fail();
  const auto container = parse_unsigned(std::string_view(value).substr(0, colon), 65535);
  const auto host = parse_unsigned(std::string_view(value).substr(colon + 1), 65535);
  if (!container || !host) throw fail();
  // The record holds the host port first, the reverse of the typed order: "8080:80" gives host 80
  // and container 8080. Both were capped at 65535, so the casts lose nothing.
  return {"", static_cast<std::uint16_t>(*host), static_cast<std::uint16_t>(*container), "tcp"};
}

ipc::BindMountRemap parse_bind_mount_remap(const std::string& value, bool restore_data) {
  const auto eq = value.find('=');
  if (eq == std::string::npos) throw CliError::other("bind mount remap must be <index>=<host-path>");
  const auto index = parse_unsigned(std::string_view(value).substr(0, eq), std::numeric_limits<std::uint32_t>::max());
  if (!index) throw CliError::other("bind mount remap must be <index>=<host-path>");
  // The split is at the first "=", so "4=/a=b" keeps "/a=b" as the path. An empty path is
  // accepted: "2=" gives "".
  return {static_cast<std::uint32_t>(*index), value.substr(eq + 1), restore_data};
}

ipc::BackupContainerParams backup_params(const grammar::BackupCommand& command,
                                         const std::function<BackupTargetsPreview()>& targets) {
  std::vector<std::uint32_t> indices = command.include_bind_mount;
  if (command.include_all_safe_bind_mounts) {
    for (const auto& mount : targets().bind_mounts) {
      // Files and mounts not marked as included are passed over here; naming their index
      // explicitly still sends them.
      if (mount.included && mount.kind == ipc::BindMountKind::Directory) indices.push_back(mount.index);
    }
    // std::unique drops only neighbouring equals, so the sort must come first: typed {2, 0} plus a
    // found 0 becomes {0, 2}. Without the flag the list goes out as typed, duplicates included.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  }
  return {command.container, absolute_path_string(command.output), !command.no_pause, std::move(indices),
          command.force};
}

ipc::RestoreContainerParams restore_params(const grammar::RestoreCommand& command) {
  // Stays unset without --port, so the daemon can tell "not given" from an empty list.
  std::optional<std::vector<ipc::PortMapping>> ports;
  if (!command.port.empty()) {
    ports.emplace();
    for (const auto& value : command.port) ports->push_back(parse_port_mapping(value));
  }
  std::vector<ipc::BindMountRemap> remaps;
  for (const auto& value : command.bind_mount) remaps.push_back(parse_bind_mount_remap(value, true));
  for (const auto& value : command.bind_mount_no_data) remaps.push_back(parse_bind_mount_remap(value, false));
  // Whatever is neither Skip nor Overwrite becomes Rename, including a command that leaves the
  // strategy at its default.
  const auto strategy = command.volume_strategy == grammar::RestoreVolumeStrategy::Skip ? ipc::VolumeConflictStrategy::Skip
                        : command.volume_strategy == grammar::RestoreVolumeStrategy::Overwrite
                            ? ipc::VolumeConflictStrategy::Overwrite
                            : ipc::VolumeConflictStrategy::Rename;
  return {absolute_path_string(command.archive), command.name, strategy, std::move(ports), std::move(remaps)};
}

void run_container_backup_command(const grammar::BackupCommand& command, const std::optional<std::string>& host) {
  // Capturing by reference is sound because backup_params calls this, if at all, before it
  // returns.
  auto params = backup_params(command, [&] {
    const auto reply = call_unary("inspect_backup_targets", ipc::InspectBackupTargetsParams{command.container}, false, host);
    return read_reply_record<BackupTargetsPreview>(reply);
  });
  run_async_command(stream::backup_container_with_progress(std::move(params), host, command.json));
}

void run_container_restore_command(const grammar::RestoreCommand& command, const std::optional<std::string>& host,
                                   bool yes) {
  // Comes before the parameters are built, so a missing --yes is reported even when --port is
  // malformed too.
  if (!yes) throw CliError::other("restore requires --yes");
  auto params = restore_params(command);
  run_async_command(stream::restore_container_with_progress(std::move(params), host, command.json));
}

}  // namespace tidewharf::cli::commands
