#include "cli/grammar/cli.hpp"

#include <cstdio>
#include <cstdlib>

#include "cli/grammar/help.hpp"
#include "cli/grammar/parser.hpp"
#include "platform/header_text.hpp"
#include "platform/version.hpp"

namespace tidewharf::cli::grammar {

CommandDef build_cli_command() {
  CommandDef root;
  root.name = kProgramName;
  root.version = platform::tidewharf_version();
  build_content<Cli>(root);
  return root;
}

namespace {

// A host id travels to the daemon as a header value, and a value the daemon
// cannot read must never reach it; the refusal names the rule only, since
// the value is what cannot be shown.
std::optional<std::string> host_id_refusal(const Cli& cli, const CommandDef& root) {
  CommandPath path{&root};
  const auto refusal = [&](const std::string& arg) {
    return render_error(path, "invalid value for '" + arg + "': a host id may hold " +
                                  std::string(platform::kHeaderTextRule));
  };
  if (cli.host && !platform::is_header_text(*cli.host)) return refusal("--host <HOST>");
  if (const auto* host = std::get_if<CliCommands::Host>(&cli.command.value)) {
    if (const auto* use = std::get_if<HostCommands::Use>(&host->value);
        use != nullptr && !platform::is_header_text(use->host_id)) {
      path.push_back(root.find_subcommand("host"));
      path.push_back(path.back()->find_subcommand("use"));
      return refusal("<HOST_ID>");
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<Cli, CliExit> try_parse_cli(const std::vector<std::string>& args) {
  auto outcome = parse_words(build_cli_command(), args);
  if (outcome.kind != ParseOutcome::Kind::Matched) return CliExit{std::move(outcome.text), outcome.to_stderr, outcome.exit_code};
  Cli cli;
  if (auto error = read_content(outcome.matches, cli)) {
    // Formatted against a freshly built grammar so the usage line names the
    // program whatever the parse left behind.
    const auto root = build_cli_command();
    return CliExit{render_error({&root}, error->message), true, 2};
  }
  const auto root = build_cli_command();
  if (auto refusal = host_id_refusal(cli, root)) return CliExit{std::move(*refusal), true, 2};
  return cli;
}

Cli parse_cli(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto result = try_parse_cli(args);
  if (auto* cli = std::get_if<Cli>(&result)) return std::move(*cli);
  const auto& exit = std::get<CliExit>(result);
  // A failure to write is ignored: the status stays the same.
  std::FILE* stream = exit.to_stderr ? stderr : stdout;
  std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
  std::fflush(stream);
  std::exit(exit.exit_code);
}

}  // namespace tidewharf::cli::grammar
