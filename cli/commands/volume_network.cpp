#include "cli/commands/call.hpp"
#include "cli/commands/dispatch.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/commands/resource_create.hpp"
#include "cli/output/print.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/volume.hpp"

namespace tidewharf::cli::commands {

namespace {

namespace g = grammar;

std::optional<bool> true_or_none(bool flag) { return flag ? std::optional<bool>(true) : std::nullopt; }

}  // namespace

void run_volume_command(const g::VolumeCommands& command, const g::Cli& cli) {
  using V = g::VolumeCommands;
  auto send = [&](const std::string& rpc, const auto& params, bool confirm = false) {
    output::print_json(call_unary(rpc, params, confirm, cli.host), cli.pretty);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, V::List>) {
          send("list_volumes", ipc::ListVolumeParams{});
        } else if constexpr (std::is_same_v<T, V::Inspect>) {
          send("inspect_volume", ipc::InspectVolumeParams{c.name});
        } else if constexpr (std::is_same_v<T, V::Remove>) {
          send("remove_volume", ipc::RemoveVolumeParams{c.name, ipc::RemoveVolumeConfig{true_or_none(c.force)}},
               cli.yes);
        } else if constexpr (std::is_same_v<T, V::Prune>) {
          send("prune_volumes", ipc::PruneVolumeParams{ipc::PruneVolumeOptions{parse_filter_list(c.filter)}}, cli.yes);
        } else {
          ipc::CreateVolumeParams params;
          params.name = c.name;
          params.driver = c.driver;
          params.driver_opts = parse_key_value_list(c.driver_opt);
          params.labels = parse_key_value_list(c.label);
          run_resource_create(kVolumeCreate, json::to_value(params), cli.host, cli.pretty);
        }
      },
      command.value);
}

void run_network_command(const g::NetworkCommands& command, const g::Cli& cli) {
  using N = g::NetworkCommands;
  auto send = [&](const std::string& rpc, const auto& params, bool confirm = false) {
    output::print_json(call_unary(rpc, params, confirm, cli.host), cli.pretty);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, N::List>) {
          send("list_networks", ipc::ListNetworkParams{});
        } else if constexpr (std::is_same_v<T, N::Inspect>) {
          send("inspect_network", ipc::InspectNetworkParams{c.id});
        } else if constexpr (std::is_same_v<T, N::Remove>) {
          send("remove_network", ipc::RemoveNetworkParams{c.id}, cli.yes);
        } else if constexpr (std::is_same_v<T, N::Connect>) {
          send("connect_container_to_network", ipc::ConnectNetworkParams{c.id, {c.container, std::nullopt}});
        } else if constexpr (std::is_same_v<T, N::Disconnect>) {
          send("disconnect_container_from_network",
               ipc::DisconnectNetworkParams{c.id, {c.container, true_or_none(c.force)}});
        } else {
          ipc::CreateNetworkParams params;
          params.name = c.name;
          params.driver = c.driver;
          params.internal = true_or_none(c.internal);
          params.attachable = true_or_none(c.attachable);
          params.ingress = true_or_none(c.ingress);
          params.enable_ipv6 = true_or_none(c.enable_ipv6);
          params.options = parse_key_value_list(c.option);
          params.labels = parse_key_value_list(c.label);
          run_resource_create(kNetworkCreate, json::to_value(params), cli.host, cli.pretty);
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
