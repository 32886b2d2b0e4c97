#pragma once

// `container terminal`: an interactive shell in a container.

#include <optional>
#include <string>

#include "cli/grammar/families/container.hpp"

namespace tidewharf::cli::commands {

// Resolves the host, makes sure the daemon runs and runs the session on a
// runtime of its own. A shell that exits with a non-zero status ends the
// process with that status, once the console is restored; errors are
// thrown as CliError.
void launch_container_terminal(const grammar::TerminalCommand& command, const std::optional<std::string>& host_flag);

}  // namespace tidewharf::cli::commands
