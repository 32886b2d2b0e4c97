#pragma once

// The compose commands: pull is streamed with progress, the others are
// planned unary calls (planned_call.hpp).

#include <optional>
#include <string>

#include "cli/commands/planned_call.hpp"
#include "cli/grammar/cli.hpp"
#include "ipc_types/compose.hpp"

namespace tidewharf::cli::commands {

// The project options as they go on the wire. A relative --working-dir is
// made absolute here: the daemon runs compose in that folder, which would
// otherwise be taken from the daemon's own folder. Other paths stay as
// typed; compose resolves them in the working folder.
ipc::ComposeGlobalOptions compose_global_options(const grammar::ComposeGlobalCommandArgs& args);

ipc::ComposePullParams compose_pull_params(const grammar::ComposePullCommand& command);

// Runs pull; false for the unary subcommands.
bool run_compose_stream(const grammar::ComposeCommands& command, const std::optional<std::string>& host);

}  // namespace tidewharf::cli::commands
