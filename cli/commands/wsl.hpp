#pragma once

// `tidewharf wsl`: the daemon's managed WSL2 engine. Every action goes to
// the daemon without a host; the short views are printed only with --pretty
// and without --json.

#include <optional>
#include <string>

#include "cli/grammar/families/wsl.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::cli::commands {

// The views, each line ending in a line feed.
std::string wsl_status_view(const ipc::WslEngineStatus& status);
std::string wsl_config_view(const ipc::WslDaemonConfigResponse& config);
std::string wsl_apply_view(const ipc::WslApplyDaemonConfigResponse& applied);
std::string wsl_resources_view(const ipc::WslResourceUsage& usage);

// The human line of one set-up record.
std::optional<std::string> wsl_setup_line(const ipc::WslSetupProgress& progress);
// The set-up stream: one line per record (or per frame, as JSON, with
// --json); Ctrl-C ends it with exit code 130.
void stream_wsl_setup(bool json);

void run_wsl_subcommand(const grammar::WslCommands& command, bool yes, bool pretty);

}  // namespace tidewharf::cli::commands
