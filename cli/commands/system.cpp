#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/dispatch.hpp"
#include "cli/output/print.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::cli::commands {

namespace {

namespace g = grammar;

std::optional<bool> true_or_none(bool flag) { return flag ? std::optional<bool>(true) : std::nullopt; }

double ping_latency(const nlohmann::json& reply) {
  if (reply.is_number_float()) return reply.get<double>();
  if (reply.is_number_unsigned()) return static_cast<double>(reply.get<std::uint64_t>());
  if (reply.is_number_integer()) return static_cast<double>(reply.get<std::int64_t>());
  throw CliError::other("expected f64 ping response");
}

}  // namespace

void run_system_command(const g::SystemCommands& command, const g::Cli& cli) {
  using S = g::SystemCommands;
  auto send = [&](const std::string& rpc, const auto& params, bool confirm = false) {
    output::print_json(call_unary(rpc, params, confirm, cli.host), cli.pretty);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, S::Df>) {
          send("system_df", ipc::SystemDfParams{});
        } else if constexpr (std::is_same_v<T, S::Info>) {
          send("docker_info", ipc::DockerInfoParams{});
        } else if constexpr (std::is_same_v<T, S::Prune>) {
          send("system_prune",
               ipc::SystemPruneParams{true_or_none(c.containers), true_or_none(c.images), true_or_none(c.networks),
                                      true_or_none(c.volumes), true_or_none(c.build_cache)},
               cli.yes);
        } else {
          const auto reply = daemon_get_json_for_host("/v1/system/ping", {{"address", c.address}}, std::nullopt);
          nlohmann::json result = {{"address", c.address}, {"latencyMs", ping_latency(reply)}};
          output::print_json(result, cli.pretty);
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
