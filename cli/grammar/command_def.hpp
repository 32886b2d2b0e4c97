#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tidewharf::cli::grammar {

// What an argument accepts. Integers are plain decimal; a choice is one of a
// fixed list of names, matched exactly.
enum class ValueKind { Flag, Text, U16, U32, U64, I64, Choice };

struct ArgDef {
  std::string id;
  std::optional<std::string> long_name;  // without the leading "--"
  char short_name = 0;                   // 0: none
  std::string value_name;
  ValueKind kind = ValueKind::Text;
  bool required = false;
  bool repeats = false;  // a list: one value per occurrence
  std::optional<std::string> default_value;
  std::vector<std::string> choices;
  std::vector<std::string> conflicts;  // ids on the same command
  std::vector<std::string> requires_;  // ids on the same command
  bool global = false;                 // accepted on every command below its own

  bool positional() const { return !long_name && short_name == 0; }
  bool takes_value() const { return kind != ValueKind::Flag; }
};

struct CommandDef {
  std::string name;
  std::string about;
  std::vector<std::string> hidden_aliases;
  std::vector<ArgDef> args;
  std::vector<CommandDef> subcommands;
  bool subcommand_required = false;
  bool help_when_bare = false;  // no words after the command: show its help
  std::optional<std::string> version;

  ArgDef& add(ArgDef arg) { return args.emplace_back(std::move(arg)); }
  CommandDef& add_subcommand(CommandDef sub) { return subcommands.emplace_back(std::move(sub)); }
  const ArgDef* find_arg(const std::string& id) const;
  const CommandDef* find_subcommand(const std::string& word) const;
};

}  // namespace tidewharf::cli::grammar
