/*
 * Routes a parsed command line to the code that carries it out and prints the JSON of the branches
 * that return one. One visitor over the top-level variant picks the command family. Where a family
 * mixes streamed or interactive subcommands with unary ones, the former are tried first and the
 * rest is planned and handed to run_plan. The global flags travel down from the same Cli object.
 * Exceptions are not caught here, so a CliError reaches the caller.
 */
#include "cli/commands/dispatch.hpp"

#include "cli/cli_error.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/compose.hpp"
#include "cli/commands/container_backup.hpp"
#include "cli/commands/hub.hpp"
#include "cli/commands/image.hpp"
#include "cli/commands/k8s.hpp"
#include "cli/commands/local.hpp"
#include "cli/commands/planned_call.hpp"
#include "cli/commands/streams.hpp"
#include "cli/commands/terminal.hpp"
#include "cli/commands/trivy.hpp"
#include "cli/commands/tunnel.hpp"
#include "cli/commands/wsl.hpp"
#include "cli/output/print.hpp"

namespace tidewharf::cli::commands {

namespace g = grammar;
using Commands = g::CliCommands;

namespace {

// Carries out a plan, which is either a finished unary call or a resource create. A planner that
// returns a bare PlannedCall has it converted to Plan at the call. Confirmation was settled while
// planning, so only the host and the output style are taken from `cli`.
void run_plan(const Plan& plan, const g::Cli& cli) {
  if (const auto* call = std::get_if<PlannedCall>(&plan)) {
    output::print_json(call_with_params(call->rpc, call->params, call->confirm, cli.host), cli.pretty);
  } else {
    // Relies on Plan having just these two alternatives: with a third, std::get would throw
    // std::bad_variant_access.
    const auto& create = std::get<PlannedCreate>(plan);
    run_resource_create(*create.spec, create.params, cli.host, cli.pretty);
  }
}

}  // namespace

void dispatch_cli_command(const g::Cli& cli) {
  // The lambda is instantiated once per alternative and `if constexpr` drops the other branches,
  // which is why each branch may use fields that only its own command has.
  std::visit(
      [&](const auto& command) {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, Commands::Call>) {
          // Printed compactly whatever cli.pretty says, as are the schema and host replies.
          output::print_json_compact(run_call_subcommand(command.rpc, command.params, cli.yes, cli.host));
        } else if constexpr (std::is_same_v<T, Commands::Schema>) {
          output::print_json_compact(schema_path(command.rpc, command.format));
        } else if constexpr (std::is_same_v<T, Commands::Host>) {
          if (const auto* use = std::get_if<g::HostCommands::Use>(&command.value)) {
            output::print_json_compact(host_use(use->host_id));
          } else {
            // Every host subcommand other than `use` ends up showing the current host.
            output::print_json_compact(host_current());
          }
        } else if constexpr (std::is_same_v<T, Commands::Container>) {
          // These five must be taken out before plan_container_call, which has no branch for them
          // and would throw. Of the five, only restore is given cli.yes.
          if (const auto* logs = std::get_if<g::ContainerCommands::Logs>(&command.value)) {
            run_container_logs_command(*logs, cli.host);
          } else if (const auto* backup = std::get_if<g::ContainerCommands::Backup>(&command.value)) {
            run_container_backup_command(*backup, cli.host);
          } else if (const auto* restore = std::get_if<g::ContainerCommands::Restore>(&command.value)) {
            run_container_restore_command(*restore, cli.host, cli.yes);
          } else if (const auto* stats = std::get_if<g::ContainerCommands::Stats>(&command.value)) {
            run_container_stats_command(stats->container, cli.host);
          } else if (const auto* terminal = std::get_if<g::ContainerCommands::Terminal>(&command.value)) {
            launch_container_terminal(*terminal, cli.host);
          } else {
            run_plan(plan_container_call(command, cli.yes), cli);
          }
        } else if constexpr (std::is_same_v<T, Commands::Image>) {
          if (!run_image_stream(command, cli.host)) run_plan(plan_image_call(command, cli.yes), cli);
        } else if constexpr (std::is_same_v<T, Commands::Compose>) {
          // True means that pull has already run and false that nothing was done, so exactly one
          // of the two calls does the work. Planning first would make pull throw.
          if (!run_compose_stream(command, cli.host)) run_plan(plan_compose_call(command, cli.yes), cli);
        } else if constexpr (std::is_same_v<T, Commands::K8s>) {
          run_k8s_subcommand(command, cli.host, cli.pretty);
        } else if constexpr (std::is_same_v<T, Commands::Tunnel>) {
          run_tunnel_subcommand(command, cli.host, cli.yes, cli.pretty);
        } else if constexpr (std::is_same_v<T, Commands::Hub>) {
          run_hub_subcommand(command);
        } else if constexpr (std::is_same_v<T, Commands::Trivy>) {
          // Like hub and wsl, this is not given cli.host, so a host chosen on the command line is
          // not passed on.
          run_trivy_subcommand(command, cli.yes);
        } else if constexpr (std::is_same_v<T, Commands::Wsl>) {
          run_wsl_subcommand(command, cli.yes, cli.pretty);
        } else if constexpr (std::is_same_v<T, Commands::Events>) {
          run_events_command(command, cli.host);
        } else if constexpr (std::is_same_v<T, Commands::Volume>) {
          run_plan(plan_volume_call(command, cli.yes), cli);
        } else if constexpr (std::is_same_v<T, Commands::Network>) {
          run_plan(plan_network_call(command, cli.yes), cli);
        } else if constexpr (std::is_same_v<T, Commands::System>) {
          // Ping uses the address typed with the command, so the selected host plays no part; the
          // other system subcommands are planned.
          if (const auto* ping = std::get_if<g::SystemCommands::Ping>(&command.value)) {
            run_system_ping(ping->address, cli.pretty);
          } else {
            run_plan(plan_system_call(command, cli.yes), cli);
          }
        } else {
          // A new top-level command without a branch still compiles and is refused here at run
          // time.
          throw CliError::other("this command is not available yet");
        }
      },
      cli.command.value);
}

}  // namespace tidewharf::cli::commands
