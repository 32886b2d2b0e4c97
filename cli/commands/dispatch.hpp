#pragma once

#include "cli/grammar/cli.hpp"

namespace tidewharf::cli::commands {

// Runs the one subcommand of the parsed command line; prints its result
// itself. Throws CliError.
void dispatch_cli_command(const grammar::Cli& cli);

// The families, each with the globals its commands use.
void run_container_command(const grammar::ContainerCommands& command, const grammar::Cli& cli);
void run_volume_command(const grammar::VolumeCommands& command, const grammar::Cli& cli);
void run_network_command(const grammar::NetworkCommands& command, const grammar::Cli& cli);
void run_system_command(const grammar::SystemCommands& command, const grammar::Cli& cli);

}  // namespace tidewharf::cli::commands
