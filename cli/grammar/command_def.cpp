/*
 * Finds arguments and subcommands by linear scan; the returned pointers refer into the
 * definition's own vectors, so adding entries can invalidate them.
 */
#include "cli/grammar/command_def.hpp"

#include <algorithm>

namespace tidewharf::cli::grammar {

const ArgDef* CommandDef::find_arg(const std::string& id) const {
  for (const auto& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

const CommandDef* CommandDef::find_subcommand(const std::string& word) const {
  for (const auto& s : subcommands) {
    if (s.name == word) return &s;
    // Aliases match too: "down" finds "remove".
    if (std::find(s.hidden_aliases.begin(), s.hidden_aliases.end(), word) != s.hidden_aliases.end())
      return &s;
  }
  return nullptr;
}

}  // namespace tidewharf::cli::grammar
