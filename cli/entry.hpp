#pragma once

#include "cli/grammar/cli.hpp"

namespace tidewharf::cli {

// Forces the terminal test on or off, by presence (off wins).
inline constexpr const char* kForceTtyEnv = "TIDEWHARF_FORCE_TTY_TEST";
inline constexpr const char* kForceNonTtyEnv = "TIDEWHARF_FORCE_NON_TTY_TEST";

bool stdio_is_tty();

// Whether the entry makes sure the daemon runs before dispatching: not for
// the container terminal, the host and WSL commands, the sticky Kubernetes
// cluster and namespace commands, and tunnel creation.
bool needs_daemon_before_dispatch(const grammar::Cli& cli);

// One invocation after parsing. Throws CliError.
void run_cli(const grammar::Cli& cli);

// The program's entry: parses (help, version and usage errors end the
// process inside the parse), runs, reports a failure on standard error and
// returns the exit code.
int run(int argc, char** argv);

}  // namespace tidewharf::cli
