/*
 * Plans the system commands as a PlannedCall for the caller to carry out, while ping calls the
 * daemon directly and prints the address with the measured latency.
 */
#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/dispatch.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/commands/planned_call.hpp"
#include "cli/output/print.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::cli::commands {

namespace {

namespace g = grammar;
using S = g::SystemCommands;


}  // namespace

double ping_latency(const nlohmann::json& reply) {
  // The order matters: is_number_integer is also true for unsigned values, so those are read first
  // to keep the range above the signed maximum. A number in a string, such as "5", is refused.
  if (reply.is_number_float()) return reply.get<double>();
  if (reply.is_number_unsigned()) return static_cast<double>(reply.get<std::uint64_t>());
  if (reply.is_number_integer()) return static_cast<double>(reply.get<std::int64_t>());
  throw CliError::other("expected f64 ping response");
}

PlannedCall plan_system_call(const S& command, bool yes) {
  if (std::holds_alternative<S::Df>(command.value)) return {"system_df", json::to_value(ipc::SystemDfParams{}), false};
  if (std::holds_alternative<S::Info>(command.value)) {
    return {"docker_info", json::to_value(ipc::DockerInfoParams{}), false};
  }
  // Only Prune may be left here; std::get throws for any other alternative, so a new command needs
  // its own branch above.
  const auto& c = std::get<S::Prune>(command.value);
  const ipc::SystemPruneParams params{true_or_none(c.containers), true_or_none(c.images), true_or_none(c.networks),
                                      true_or_none(c.volumes), true_or_none(c.build_cache)};
  // Only the prune passes on the caller's yes; the two queries above fix it to false.
  return {"system_prune", json::to_value(params), yes};
}

void run_system_ping(const std::string& address, bool pretty) {
  // Posted bare, without the confirm wrapper and without a host header.
  const auto reply = daemon_get_json_for_host("/v1/system/ping", {{"address", address}}, std::nullopt);
  const nlohmann::json result = {{"address", address}, {"latencyMs", ping_latency(reply)}};
  output::print_json(result, pretty);
}

}  // namespace tidewharf::cli::commands
