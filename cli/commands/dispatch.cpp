#include "cli/commands/dispatch.hpp"

#include "cli/cli_error.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/local.hpp"
#include "cli/output/print.hpp"

namespace tidewharf::cli::commands {

namespace g = grammar;
using Commands = g::CliCommands;

void dispatch_cli_command(const g::Cli& cli) {
  std::visit(
      [&](const auto& command) {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, Commands::Call>) {
          output::print_json_compact(run_call_subcommand(command.rpc, command.params, cli.yes, cli.host));
        } else if constexpr (std::is_same_v<T, Commands::Schema>) {
          output::print_json_compact(schema_path(command.rpc, command.format));
        } else if constexpr (std::is_same_v<T, Commands::Host>) {
          if (const auto* use = std::get_if<g::HostCommands::Use>(&command.value)) {
            output::print_json_compact(host_use(use->host_id));
          } else {
            output::print_json_compact(host_current());
          }
        } else if constexpr (std::is_same_v<T, Commands::Container>) {
          run_container_command(command, cli);
        } else if constexpr (std::is_same_v<T, Commands::Volume>) {
          run_volume_command(command, cli);
        } else if constexpr (std::is_same_v<T, Commands::Network>) {
          run_network_command(command, cli);
        } else if constexpr (std::is_same_v<T, Commands::System>) {
          run_system_command(command, cli);
        } else {
          throw CliError::other("this command is not available yet");
        }
      },
      cli.command.value);
}

}  // namespace tidewharf::cli::commands
