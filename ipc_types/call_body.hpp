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
#include "ipc_types/apps.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/confirm_body.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/hub.hpp"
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
    // containers, logs, tunnels and backups
    method<ListContainersParams>("list_container"),
    method<RenameContainerParams>("rename_container"),
    method<StartContainerParams>("start_container"),
    method<StopContainerParams>("stop_container"),
    method<RestartContainerParams>("restart_container"),
    method<RemoveContainerParams>("remove_container"),
    method<CreateContainerParams>("create_container"),
    method<CreateContainerParams>("create_and_run_container"),
    method<PauseContainerParams>("pause_container"),
    method<UnpauseContainerParams>("unpause_container"),
    method<CommitContainerParams>("commit_container"),
    method<InspectContainerConfigParams>("inspect_container_config"),
    method<FetchLogsParams>("fetch_logs"),
    method<TunnelTargetsParams>("tunnel_targets"),
    method<TunnelListParams>("tunnel_list"),
    method<TunnelCloseParams>("tunnel_close"),
    method<TunnelCloseContainerParams>("tunnel_close_container"),
    method<TunnelStatusParams>("tunnel_status"),
    method<InspectBackupTargetsParams>("inspect_backup_targets"),
    method<PreviewBackupParams>("preview_backup"),
    // managed WSL2 engine
    method<WslStatusParams>("wsl_status"),
    method<WslStartParams>("wsl_start"),
    method<WslStopParams>("wsl_stop"),
    method<WslReadDaemonConfigParams>("wsl_read_daemon_config"),
    method<WslResourcesParams>("wsl_resources"),
    method<WslUnregisterParams>("wsl_unregister"),
    method<WslApplyDaemonConfigParams>("wsl_apply_daemon_config"),
    // Docker Hub
    method<HubSearchParams>("hub_search"),
    method<HubImageDetailParams>("hub_image_detail"),
    method<HubTagsParams>("hub_image_tags"),
    // images
    method<ListImagesParams>("list_image"),
    method<InspectImageParams>("inspect_image"),
    method<RemoveImageParams>("remove_image"),
    method<TagImageParams>("tag_image"),
    method<ImageHistoryParams>("image_history"),
    method<SearchImagesParams>("search_images"),
    method<PruneImagesParams>("prune_images"),
    method<ExportImageParams>("export_image"),
    method<ImportImageParams>("import_image"),
    // compose
    method<ListComposeProjectsParams>("list_compose_projects"),
    method<ComposeUpParams>("compose_up"),
    method<ComposeStopParams>("compose_stop"),
    method<ComposeStartParams>("compose_start"),
    method<ComposeRestartParams>("compose_restart"),
    method<ComposeRemoveParams>("compose_remove"),
    method<DeployComposeStackParams>("deploy_compose_stack"),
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
    method<ListK8sNamespacesParams>("k8s_list_namespaces"),
    method<K8sOverviewParams>("k8s_get_overview"),
    method<K8sEventsParams>("k8s_list_events"),
    method<K8sFetchPodLogsParams>("k8s_fetch_pod_logs"),
    method<K8sApiResourceListParams>("k8s_list_api_resources"),
    method<K8sResourceListParams>("k8s_list_resource"),
    method<K8sResourceYamlParams>("k8s_get_resource_yaml"),
    method<K8sClusterOnlyParams>("k8s_list_nodes"),
    method<K8sClusterOnlyParams>("k8s_list_pvs"),
    method<K8sClusterOnlyParams>("k8s_list_storage_classes"),
    method<K8sClusterOnlyParams>("k8s_list_cluster_roles"),
    method<K8sClusterOnlyParams>("k8s_list_cluster_role_bindings"),
    method<K8sClusterOnlyParams>("k8s_list_crds"),
    method<K8sClusterNameParams>("k8s_get_node"),
    method<K8sClusterNameParams>("k8s_get_pv"),
    method<K8sClusterNameParams>("k8s_get_storage_class"),
    method<K8sClusterNameParams>("k8s_get_cluster_role"),
    method<K8sClusterNameParams>("k8s_get_cluster_role_binding"),
    method<K8sClusterNameParams>("k8s_get_crd"),
    method<K8sNamespaceOnlyParams>("k8s_list_pods"),
    method<K8sNamespaceOnlyParams>("k8s_list_deployments"),
    method<K8sNamespaceOnlyParams>("k8s_list_services"),
    method<K8sNamespaceOnlyParams>("k8s_list_stateful_sets"),
    method<K8sNamespaceOnlyParams>("k8s_list_daemon_sets"),
    method<K8sNamespaceOnlyParams>("k8s_list_jobs"),
    method<K8sNamespaceOnlyParams>("k8s_list_cron_jobs"),
    method<K8sNamespaceOnlyParams>("k8s_list_replica_sets"),
    method<K8sNamespaceOnlyParams>("k8s_list_ingresses"),
    method<K8sNamespaceOnlyParams>("k8s_list_endpoints"),
    method<K8sNamespaceOnlyParams>("k8s_list_endpoint_slices"),
    method<K8sNamespaceOnlyParams>("k8s_list_network_policies"),
    method<K8sNamespaceOnlyParams>("k8s_list_config_maps"),
    method<K8sNamespaceOnlyParams>("k8s_list_secrets"),
    method<K8sNamespaceOnlyParams>("k8s_list_pvcs"),
    method<K8sNamespaceOnlyParams>("k8s_list_service_accounts"),
    method<K8sNamespaceOnlyParams>("k8s_list_roles"),
    method<K8sNamespaceOnlyParams>("k8s_list_role_bindings"),
    method<K8sNameParams>("k8s_describe_pod"),
    method<K8sNameParams>("k8s_get_deployment"),
    method<K8sNameParams>("k8s_restart_deployment"),
    method<K8sNameParams>("k8s_get_service"),
    method<K8sNameParams>("k8s_get_stateful_set"),
    method<K8sNameParams>("k8s_restart_stateful_set"),
    method<K8sNameParams>("k8s_get_daemon_set"),
    method<K8sNameParams>("k8s_restart_daemon_set"),
    method<K8sNameParams>("k8s_get_job"),
    method<K8sNameParams>("k8s_get_cron_job"),
    method<K8sNameParams>("k8s_get_replica_set"),
    method<K8sNameParams>("k8s_get_ingress"),
    method<K8sNameParams>("k8s_get_endpoint"),
    method<K8sNameParams>("k8s_get_endpoint_slice"),
    method<K8sNameParams>("k8s_get_network_policy"),
    method<K8sNameParams>("k8s_get_config_map"),
    method<K8sNameParams>("k8s_get_secret"),
    method<K8sNameParams>("k8s_get_pvc"),
    method<K8sNameParams>("k8s_get_service_account"),
    method<K8sNameParams>("k8s_get_role"),
    method<K8sNameParams>("k8s_get_role_binding"),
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
    method<CreateHostParams>("host_create"),
    method<UpdateHostParams>("host_update"),
    method<DeleteHostParams>("host_delete"),
    // fleet
    method<FleetHostsParams>("fleet_hosts"),
    method<FleetCachedSnapshotsParams>("fleet_cached_snapshots"),
    method<FleetSetHostObservedParams>("fleet_set_host_observed"));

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
