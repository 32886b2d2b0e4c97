#pragma once

#include <string>
#include <vector>

#include "cli/grammar/command_def.hpp"

namespace tidewharf::cli::grammar {

// A command together with the commands above it, root first. Help and usage
// are always rendered for a path so that global options of the ancestors and
// the full command name ("tidewharf container logs") are known.
using CommandPath = std::vector<const CommandDef*>;

// How an argument is named in usage and error texts: "--tail <TAIL>",
// "--force", "-q", "<NAME>".
std::string display_name(const ArgDef& arg);

std::string render_usage(const CommandPath& path);
std::string render_help(const CommandPath& path);
// "error: ...", the usage line of the command and the hint to ask for help.
std::string render_error(const CommandPath& path, const std::string& message);

}  // namespace tidewharf::cli::grammar
