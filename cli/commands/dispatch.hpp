#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/grammar/cli.hpp"

namespace tidewharf::cli::commands {

// Runs the one subcommand of the parsed command line; prints its result
// itself. Throws CliError.
void dispatch_cli_command(const grammar::Cli& cli);

// `system ping`: the daemon's answer must be a number of milliseconds.
double ping_latency(const nlohmann::json& reply);
void run_system_ping(const std::string& address, bool pretty);

}  // namespace tidewharf::cli::commands
