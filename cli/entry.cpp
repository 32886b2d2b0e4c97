/*
 * Takes one invocation from the command line to its exit code. run() parses outside its try block
 * and hands the result to run_cli(), which refuses a container terminal without a console, makes
 * sure the daemon runs where the command needs it, and then dispatches. Failures thrown on that
 * path come back to run(), which prints them and picks the exit code. Standard output is flushed
 * inside the try block, so a result that could not be written also becomes an error.
 */
#include "cli/entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_error.hpp"
#include "cli/commands/dispatch.hpp"
#include "cli/daemon_discovery.hpp"
#include "cli/output/print.hpp"

namespace tidewharf::cli {

namespace g = grammar;
using Commands = g::CliCommands;

namespace {

bool is_container_terminal(const g::Cli& cli) {
  const auto* container = std::get_if<Commands::Container>(&cli.command.value);
  return container != nullptr && std::holds_alternative<g::ContainerCommands::Terminal>(container->value);
}

// `k8s cluster use|current` and `k8s namespace use|current` only touch the
// settings file.
bool is_sticky_k8s_command(const g::K8sCommands& k8s) {
  // Within these two groups only the listing needs the daemon, so any other subcommand counts as
  // sticky.
  if (const auto* cluster = std::get_if<g::K8sCommands::Cluster>(&k8s.value)) {
    return !std::holds_alternative<g::K8sClusterCommands::List>(cluster->value);
  }
  if (const auto* ns = std::get_if<g::K8sCommands::Namespace>(&k8s.value)) {
    return !std::holds_alternative<g::K8sNamespaceCommands::List>(ns->value);
  }
  return false;
}

}  // namespace

bool stdio_is_tty() {
  // Checked first, so the non-terminal override wins when both variables are set, even to empty
  // values.
  if (std::getenv(kForceNonTtyEnv) != nullptr) return false;
  if (std::getenv(kForceTtyEnv) != nullptr) return true;
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool needs_daemon_before_dispatch(const g::Cli& cli) {
  const auto& command = cli.command.value;
  if (is_container_terminal(cli)) return false;
  if (std::holds_alternative<Commands::Host>(command) || std::holds_alternative<Commands::Wsl>(command)) return false;
  if (const auto* tunnel = std::get_if<Commands::Tunnel>(&command)) {
    // Creation alone skips the early start; the other tunnel commands need the daemon first.
    return !std::holds_alternative<g::TunnelCommands::Create>(tunnel->value);
  }
  if (const auto* k8s = std::get_if<Commands::K8s>(&command)) return !is_sticky_k8s_command(*k8s);
  return true;
}

void run_cli(const g::Cli& cli) {
  // Must precede the dispatch, so that a refused terminal starts nothing.
  if (is_container_terminal(cli) && !stdio_is_tty()) throw CliError::terminal_requires_tty();
  if (needs_daemon_before_dispatch(cli)) (void)ensure_daemon_running();
  commands::dispatch_cli_command(cli);
}

int run(int argc, char** argv) {
  const auto cli = g::parse_cli(argc, argv);
  int status = 0;
  try {
    run_cli(cli);
    // Buffered output may meet its write error only here.
    if (std::fflush(stdout) != 0) output::throw_stdout_error(errno);
    // An earlier failed write leaves just this flag, without its error number, so a general I/O
    // error is reported.
    if (std::ferror(stdout)) output::throw_stdout_error(EIO);
  } catch (const CliError& e) {
    // Pushes out what was already printed before the error line follows.
    std::fflush(stdout);
    print_cli_error(e);
    status = e.exit_code();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    const auto error = CliError::other(e.what());
    print_cli_error(error);
    status = error.exit_code();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace tidewharf::cli
