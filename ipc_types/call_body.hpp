#pragma once

// Which parameter record each RPC method reads its call body as. Adding a
// method is one line in call_body_methods; methods that share a record name
// it twice. Methods that read their body elsewhere (the streamed ones, the
// terminal session, the fleet round) are not listed.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "ipc_types/alerts.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/confirm_body.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/image.hpp"
#include "ipc_types/k8s.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/notifier.hpp"
#include "ipc_types/scheduler.hpp"
#include "ipc_types/system.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/volume.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::ipc {

template <class P>
struct CallBodyMethod {
  using params = P;
  std::string_view name;
};

template <class P>
constexpr CallBodyMethod<P> method(std::string_view name) {
  return {name};
}

inline constexpr auto call_body_methods = std::make_tuple(
    // containers and tunnels
    method<TunnelStatusParams>("tunnel_status"),
    // managed WSL2 engine
    method<WslStatusParams>("wsl_status"),
    method<WslStartParams>("wsl_start"),
    method<WslStopParams>("wsl_stop"),
    method<WslReadDaemonConfigParams>("wsl_read_daemon_config"),
    method<WslResourcesParams>("wsl_resources"),
    method<WslUnregisterParams>("wsl_unregister"),
    // images
    method<ListImagesParams>("list_image"),
    // compose
    method<ListComposeProjectsParams>("list_compose_projects"),
    // volumes
    method<ListVolumeParams>("list_volumes"),
    method<InspectVolumeParams>("inspect_volume"),
    method<CreateVolumeParams>("create_volume"),
    method<ReserveVolumeCreateParams>("reserve_volume_create"),
    method<AckVolumeCreateReserveParams>("ack_volume_create_reserve"),
    method<CancelVolumeCreateParams>("cancel_volume_create"),
    method<RemoveVolumeParams>("remove_volume"),
    method<PruneVolumeParams>("prune_volumes"),
    // networks
    method<ListNetworkParams>("list_networks"),
    method<InspectNetworkParams>("inspect_network"),
    method<RemoveNetworkParams>("remove_network"),
    method<CreateNetworkParams>("create_network"),
    method<ConnectNetworkParams>("connect_container_to_network"),
    method<DisconnectNetworkParams>("disconnect_container_from_network"),
    method<ReserveNetworkCreateParams>("reserve_network_create"),
    method<AckNetworkCreateReserveParams>("ack_network_create_reserve"),
    method<CancelNetworkCreateParams>("cancel_network_create"),
    // system
    method<SystemDfParams>("system_df"),
    method<SystemPruneParams>("system_prune"),
    method<PingHostParams>("ping_host"),
    method<DockerInfoParams>("docker_info"),
    method<DockerInfoParams>("all_containers_stats"),
    // Kubernetes clusters
    method<ListK8sClustersParams>("k8s_list_clusters"),
    // vulnerability scanner
    method<TrivyStatusParams>("trivy_status"),
    method<TrivyRemoveParams>("trivy_remove"),
    method<TrivyDirParams>("trivy_dir"),
    // scheduler
    method<ListSchedulerTasksParams>("scheduler_list"),
    method<UpsertSchedulerTaskParams>("scheduler_upsert"),
    method<SetSchedulerTaskEnabledParams>("scheduler_set_enabled"),
    method<RunSchedulerTaskNowParams>("scheduler_run_now"),
    method<ListSchedulerTaskRunsParams>("scheduler_list_runs"),
    // notification channels
    method<ListNotificationChannelsParams>("notification_list"),
    method<CreateNotificationChannelParams>("notification_create"),
    method<UpdateNotificationChannelParams>("notification_update"),
    method<DeleteNotificationChannelParams>("notification_delete"),
    method<SendTestNotificationParams>("notification_send_test"),
    // alert rules
    method<ListAlertRulesParams>("alert_rule_list"),
    method<UpsertAlertRuleInput>("alert_rule_upsert"),
    method<DeleteAlertRuleParams>("alert_rule_delete"),
    method<ResetAlertRuleParams>("alert_rule_reset"),
    method<ListAlertEventsParams>("alert_event_list"),
    // saved hosts
    method<ListHostsParams>("host_list"),
    // fleet
    method<FleetHostsParams>("fleet_hosts"),
    method<FleetCachedSnapshotsParams>("fleet_cached_snapshots"));

// Calls f.template operator()<P>() with the method's parameter record P.
// Returns false, without calling f, for a method not in the table.
template <class F>
bool with_call_body_type(std::string_view method_name, F&& f) {
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(call_body_methods)>>;
  bool found = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((!found && std::get<I>(call_body_methods).name == method_name
          ? (found = true, f.template operator()<typename std::tuple_element_t<
                               I, std::remove_cvref_t<decltype(call_body_methods)>>::params>(),
             0)
          : 0),
     ...);
  }(std::make_index_sequence<n>{});
  return found;
}

}  // namespace tidewharf::ipc
