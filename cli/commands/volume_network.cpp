#include "cli/commands/helpers.hpp"
#include "cli/commands/planned_call.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/volume.hpp"

namespace tidewharf::cli::commands {

namespace {

namespace g = grammar;


}  // namespace

Plan plan_volume_call(const g::VolumeCommands& command, bool yes) {
  using V = g::VolumeCommands;
  return std::visit(
      [&](const auto& c) -> Plan {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, V::List>) {
          return planned("list_volumes", ipc::ListVolumeParams{});
        } else if constexpr (std::is_same_v<T, V::Inspect>) {
          return planned("inspect_volume", ipc::InspectVolumeParams{c.name});
        } else if constexpr (std::is_same_v<T, V::Remove>) {
          return planned("remove_volume", ipc::RemoveVolumeParams{c.name, ipc::RemoveVolumeConfig{true_or_none(c.force)}},
                         yes);
        } else if constexpr (std::is_same_v<T, V::Prune>) {
          return planned("prune_volumes", ipc::PruneVolumeParams{ipc::PruneVolumeOptions{parse_filter_list(c.filter)}},
                         yes);
        } else {
          ipc::CreateVolumeParams params;
          params.name = c.name;
          params.driver = c.driver;
          params.driver_opts = parse_key_value_list(c.driver_opt);
          params.labels = parse_key_value_list(c.label);
          return PlannedCreate{&kVolumeCreate, json::to_value(params)};
        }
      },
      command.value);
}

Plan plan_network_call(const g::NetworkCommands& command, bool yes) {
  using N = g::NetworkCommands;
  return std::visit(
      [&](const auto& c) -> Plan {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, N::List>) {
          return planned("list_networks", ipc::ListNetworkParams{});
        } else if constexpr (std::is_same_v<T, N::Inspect>) {
          return planned("inspect_network", ipc::InspectNetworkParams{c.id});
        } else if constexpr (std::is_same_v<T, N::Remove>) {
          return planned("remove_network", ipc::RemoveNetworkParams{c.id}, yes);
        } else if constexpr (std::is_same_v<T, N::Connect>) {
          return planned("connect_container_to_network", ipc::ConnectNetworkParams{c.id, {c.container, std::nullopt}});
        } else if constexpr (std::is_same_v<T, N::Disconnect>) {
          return planned("disconnect_container_from_network",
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
          return PlannedCreate{&kNetworkCreate, json::to_value(params)};
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
