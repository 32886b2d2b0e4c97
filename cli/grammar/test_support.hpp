#pragma once

// Helpers for the grammar's table tests: parse a command line written as one
// text (words split at spaces) and get the record or the exit.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/cli.hpp"

namespace tidewharf::cli::grammar::test {

inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

inline Cli parse_ok(const std::vector<std::string>& args) {
  auto result = try_parse_cli(args);
  if (auto* exit = std::get_if<CliExit>(&result)) {
    ADD_FAILURE() << "expected a parse, got status " << exit->exit_code << ":\n" << exit->text;
    return {};
  }
  return std::get<Cli>(std::move(result));
}
inline Cli parse_ok(const std::string& line) { return parse_ok(words(line)); }

inline CliExit parse_exit(const std::vector<std::string>& args) {
  auto result = try_parse_cli(args);
  if (auto* exit = std::get_if<CliExit>(&result)) return *exit;
  ADD_FAILURE() << "expected the parse to end the process";
  return {};
}
inline CliExit parse_exit(const std::string& line) { return parse_exit(words(line)); }

// The leaf of a family: `leaf<CliCommands::Container, ContainerCommands::Stop>(line)`.
template <class Family, class Leaf>
Leaf leaf(const std::string& line) {
  const auto cli = parse_ok(line);
  const auto* family = std::get_if<Family>(&cli.command.value);
  if (!family) {
    ADD_FAILURE() << "'" << line << "' chose another top-level command";
    return {};
  }
  const auto* l = std::get_if<Leaf>(&family->value);
  if (!l) {
    ADD_FAILURE() << "'" << line << "' chose another subcommand";
    return {};
  }
  return *l;
}

// The leaf of the container family, which two test files read.
template <class Leaf>
Leaf container(const std::string& line) {
  return leaf<CliCommands::Container, Leaf>(line);
}

// A command line that must be refused as a usage error (standard error, 2),
// with `fragment` in the message.
struct UsageErrorCase {
  std::string line;
  std::string fragment;
};

inline void expect_usage_errors(const std::vector<UsageErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto exit = parse_exit(c.line);
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_TRUE(exit.to_stderr);
    EXPECT_NE(exit.text.find(c.fragment), std::string::npos) << exit.text;
  }
}

// The line of a help text that holds `needle` (empty when none does).
inline std::string help_line(const std::string& help, const std::string& needle) {
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) return line;
  return {};
}

// The names listed under "Commands:" in a help text, in order.
inline std::vector<std::string> listed_commands(const std::string& help) {
  std::vector<std::string> out;
  std::istringstream in(help);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Commands:") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.empty()) break;
    out.push_back(words(line).front());
  }
  return out;
}

}  // namespace tidewharf::cli::grammar::test
