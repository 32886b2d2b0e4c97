#pragma once

// `container backup` and `container restore`: the parameters they send and
// their streamed calls with progress.

#include <functional>
#include <optional>
#include <string>

#include "cli/grammar/families/container_backup.hpp"
#include "cli/reply_records.hpp"
#include "ipc_types/backup.hpp"

namespace tidewharf::cli::commands {

// "<container-port>:<host-port>" (other_error otherwise).
ipc::PortMapping parse_port_mapping(const std::string& value);
// "<index>=<host-path>" (other_error otherwise).
ipc::BindMountRemap parse_bind_mount_remap(const std::string& value, bool restore_data);

// The backup's parameters; `targets` is asked only for
// --include-all-safe-bind-mounts.
ipc::BackupContainerParams backup_params(const grammar::BackupCommand& command,
                                         const std::function<BackupTargetsPreview()>& targets);
ipc::RestoreContainerParams restore_params(const grammar::RestoreCommand& command);

void run_container_backup_command(const grammar::BackupCommand& command, const std::optional<std::string>& host);
// other_error "restore requires --yes" without the global --yes.
void run_container_restore_command(const grammar::RestoreCommand& command, const std::optional<std::string>& host,
                                   bool yes);

}  // namespace tidewharf::cli::commands
