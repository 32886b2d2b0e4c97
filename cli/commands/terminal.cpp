/*
 * Runs a container's shell session from start to end: it settles the host, starts the daemon if
 * needed, waits for the session and passes on a failing shell's exit status.
 */
#include "cli/commands/terminal.hpp"

#include <cstdio>
#include <cstdlib>

#include "cli/client.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/daemon_discovery.hpp"
#include "cli/stream/terminal.hpp"

namespace tidewharf::cli::commands {

void launch_container_terminal(const grammar::TerminalCommand& command, const std::optional<std::string>& host_flag) {
  const auto host = resolve_cli_host(host_flag).id;
  (void)ensure_daemon_running();
  stream::TerminalSessionEnd end;
  run_async_command([](stream::TerminalArgs args, stream::TerminalSessionEnd& out) -> boost::asio::awaitable<void> {
    out = co_await stream::run_cli_terminal(std::move(args));
  }({command.container, command.shell, command.user, host}, end));
  if (end.exit_status && *end.exit_status != 0) {
    // std::exit does not unwind this stack, so output still buffered is flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(*end.exit_status);
  }
}

}  // namespace tidewharf::cli::commands
