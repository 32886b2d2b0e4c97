#pragma once

#include <string>
#include <vector>

#include "cli/grammar/matches.hpp"
#include "cli/grammar/command_def.hpp"

namespace tidewharf::cli::grammar {

// The end of a parse: the matches, or the text to print and where, with the
// process status that goes with it.
struct ParseOutcome {
  enum class Kind { Matched, Help, Version, Error };
  Kind kind = Kind::Matched;
  std::string text;  // for every kind but Matched; ends with a newline
  bool to_stderr = false;
  int exit_code = 0;
  Matches matches;  // the root's, for Matched
};

// Parses `words` (the process arguments without the program path) against
// the command tree `root`.
//
// - "-h"/"--help" on any command and the "help" subcommand of a command with
//   subcommands print help (standard output, 0); "-V"/"--version" on the root
//   print "<name> <version>" (standard output, 0).
// - A command with `help_when_bare` given no further word prints its help on
//   standard error with status 2.
// - Every other refusal is a usage error on standard error with status 2.
//
// Options match by their full long name ("--name value" or "--name=value") or
// short letter (flags may be clustered, "-ft"); "--" ends the options. Options
// declared `global` on a command are accepted on every command below it; when
// a lower command declares an argument under the same id, the value given at
// any level is seen at both.
ParseOutcome parse_words(const CommandDef& root, const std::vector<std::string>& words);

}  // namespace tidewharf::cli::grammar
