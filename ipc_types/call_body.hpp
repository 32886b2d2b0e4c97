/*
 * Maps RPC method names to parameter record types at compile time, from a single macro list that
 * is expanded three ways. One expansion builds the array of names, one visits the entries in turn,
 * and one turns a name known only at run time into a call with the matching type. Since the three
 * share the list, they cannot disagree about which methods exist. No body is parsed here: the
 * callable passed in receives the type and does the reading. The record types are named without a
 * namespace, so the list has to be expanded where the names of tidewharf::ipc are visible.
 */
#pragma once

// Which parameter record each RPC method reads its call body as. Adding a
// method is one line in TIDEWHARF_CALL_BODIES; methods that share a record name
// it twice. Methods that read their body elsewhere (the streamed ones, the
// terminal session, the fleet round) are not listed.

#include <array>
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

// Carries a record type as a value, so that a visitor can receive it as an ordinary argument and
// get the type back through params. No P object is created. Two methods with the same record have
// the same CallBodyMethod type: create_container and create_and_run_container both give
// CallBodyMethod<CreateContainerParams> and differ only in name.
template <class P>
struct CallBodyMethod {
  using params = P;
  // Views the string literal made from the table entry when it is filled by for_each_call_body.
  // Literals live as long as the program, so the view may be kept after the visit. A name supplied
  // from elsewhere must outlive this object, because only a view is held.
  std::string_view name;
};

// One line per method: its name and the record its body reads as. The
// table is a list of macro entries rather than a tuple: every file that
// looks a method up would otherwise pay for indexing a tuple of this size.
#define TIDEWHARF_CALL_BODIES(X) \
  /* containers, logs, tunnels and backups */ \
  X(list_container, ListContainersParams) \
  X(rename_container, RenameContainerParams) \
  X(start_container, StartContainerParams) \
  X(stop_container, StopContainerParams) \
  X(restart_container, RestartContainerParams) \
  X(remove_container, RemoveContainerParams) \
  X(create_container, CreateContainerParams) \
  X(create_and_run_container, CreateContainerParams) \
  X(pause_container, PauseContainerParams) \
  X(unpause_container, UnpauseContainerParams) \
  X(commit_container, CommitContainerParams) \
  X(inspect_container_config, InspectContainerConfigParams) \
  X(fetch_logs, FetchLogsParams) \
  X(tunnel_targets, TunnelTargetsParams) \
  X(tunnel_list, TunnelListParams) \
  X(tunnel_close, TunnelCloseParams) \
  X(tunnel_close_container, TunnelCloseContainerParams) \
  X(tunnel_status, TunnelStatusParams) \
  X(inspect_backup_targets, InspectBackupTargetsParams) \
  X(preview_backup, PreviewBackupParams) \
  /* managed WSL2 engine */ \
  X(wsl_status, WslStatusParams) \
  X(wsl_start, WslStartParams) \
  X(wsl_stop, WslStopParams) \
  X(wsl_read_daemon_config, WslReadDaemonConfigParams) \
  X(wsl_resources, WslResourcesParams) \
  X(wsl_unregister, WslUnregisterParams) \
  X(wsl_apply_daemon_config, WslApplyDaemonConfigParams) \
  /* Docker Hub */ \
  X(hub_search, HubSearchParams) \
  X(hub_image_detail, HubImageDetailParams) \
  X(hub_image_tags, HubTagsParams) \
  /* images */ \
  X(list_image, ListImagesParams) \
  X(inspect_image, InspectImageParams) \
  X(remove_image, RemoveImageParams) \
  X(tag_image, TagImageParams) \
  X(image_history, ImageHistoryParams) \
  X(search_images, SearchImagesParams) \
  X(prune_images, PruneImagesParams) \
  X(export_image, ExportImageParams) \
  X(import_image, ImportImageParams) \
  /* compose */ \
  X(list_compose_projects, ListComposeProjectsParams) \
  X(compose_up, ComposeUpParams) \
  X(compose_stop, ComposeStopParams) \
  X(compose_start, ComposeStartParams) \
  X(compose_restart, ComposeRestartParams) \
  X(compose_remove, ComposeRemoveParams) \
  X(deploy_compose_stack, DeployComposeStackParams) \
  /* volumes */ \
  X(list_volumes, ListVolumeParams) \
  X(inspect_volume, InspectVolumeParams) \
  X(create_volume, CreateVolumeParams) \
  X(reserve_volume_create, ReserveVolumeCreateParams) \
  X(ack_volume_create_reserve, AckVolumeCreateReserveParams) \
  X(cancel_volume_create, CancelVolumeCreateParams) \
  X(remove_volume, RemoveVolumeParams) \
  X(prune_volumes, PruneVolumeParams) \
  /* networks */ \
  X(list_networks, ListNetworkParams) \
  X(inspect_network, InspectNetworkParams) \
  X(remove_network, RemoveNetworkParams) \
  X(create_network, CreateNetworkParams) \
  X(connect_container_to_network, ConnectNetworkParams) \
  X(disconnect_container_from_network, DisconnectNetworkParams) \
  X(reserve_network_create, ReserveNetworkCreateParams) \
  X(ack_network_create_reserve, AckNetworkCreateReserveParams) \
  X(cancel_network_create, CancelNetworkCreateParams) \
  /* system */ \
  X(system_df, SystemDfParams) \
  X(system_prune, SystemPruneParams) \
  X(ping_host, PingHostParams) \
  X(docker_info, DockerInfoParams) \
  X(all_containers_stats, DockerInfoParams) \
  /* Kubernetes clusters */ \
  X(k8s_list_clusters, ListK8sClustersParams) \
  X(k8s_list_namespaces, ListK8sNamespacesParams) \
  X(k8s_get_overview, K8sOverviewParams) \
  X(k8s_list_events, K8sEventsParams) \
  X(k8s_fetch_pod_logs, K8sFetchPodLogsParams) \
  X(k8s_list_api_resources, K8sApiResourceListParams) \
  X(k8s_list_resource, K8sResourceListParams) \
  X(k8s_get_resource_yaml, K8sResourceYamlParams) \
  X(k8s_list_nodes, K8sClusterOnlyParams) \
  X(k8s_list_pvs, K8sClusterOnlyParams) \
  X(k8s_list_storage_classes, K8sClusterOnlyParams) \
  X(k8s_list_cluster_roles, K8sClusterOnlyParams) \
  X(k8s_list_cluster_role_bindings, K8sClusterOnlyParams) \
  X(k8s_list_crds, K8sClusterOnlyParams) \
  X(k8s_get_node, K8sClusterNameParams) \
  X(k8s_get_pv, K8sClusterNameParams) \
  X(k8s_get_storage_class, K8sClusterNameParams) \
  X(k8s_get_cluster_role, K8sClusterNameParams) \
  X(k8s_get_cluster_role_binding, K8sClusterNameParams) \
  X(k8s_get_crd, K8sClusterNameParams) \
  X(k8s_list_pods, K8sNamespaceOnlyParams) \
  X(k8s_list_deployments, K8sNamespaceOnlyParams) \
  X(k8s_list_services, K8sNamespaceOnlyParams) \
  X(k8s_list_stateful_sets, K8sNamespaceOnlyParams) \
  X(k8s_list_daemon_sets, K8sNamespaceOnlyParams) \
  X(k8s_list_jobs, K8sNamespaceOnlyParams) \
  X(k8s_list_cron_jobs, K8sNamespaceOnlyParams) \
  X(k8s_list_replica_sets, K8sNamespaceOnlyParams) \
  X(k8s_list_ingresses, K8sNamespaceOnlyParams) \
  X(k8s_list_endpoints, K8sNamespaceOnlyParams) \
  X(k8s_list_endpoint_slices, K8sNamespaceOnlyParams) \
  X(k8s_list_network_policies, K8sNamespaceOnlyParams) \
  X(k8s_list_config_maps, K8sNamespaceOnlyParams) \
  X(k8s_list_secrets, K8sNamespaceOnlyParams) \
  X(k8s_list_pvcs, K8sNamespaceOnlyParams) \
  X(k8s_list_service_accounts, K8sNamespaceOnlyParams) \
  X(k8s_list_roles, K8sNamespaceOnlyParams) \
  X(k8s_list_role_bindings, K8sNamespaceOnlyParams) \
  X(k8s_describe_pod, K8sNameParams) \
  X(k8s_get_deployment, K8sNameParams) \
  X(k8s_restart_deployment, K8sNameParams) \
  X(k8s_get_service, K8sNameParams) \
  X(k8s_get_stateful_set, K8sNameParams) \
  X(k8s_restart_stateful_set, K8sNameParams) \
  X(k8s_get_daemon_set, K8sNameParams) \
  X(k8s_restart_daemon_set, K8sNameParams) \
  X(k8s_get_job, K8sNameParams) \
  X(k8s_get_cron_job, K8sNameParams) \
  X(k8s_get_replica_set, K8sNameParams) \
  X(k8s_get_ingress, K8sNameParams) \
  X(k8s_get_endpoint, K8sNameParams) \
  X(k8s_get_endpoint_slice, K8sNameParams) \
  X(k8s_get_network_policy, K8sNameParams) \
  X(k8s_get_config_map, K8sNameParams) \
  X(k8s_get_secret, K8sNameParams) \
  X(k8s_get_pvc, K8sNameParams) \
  X(k8s_get_service_account, K8sNameParams) \
  X(k8s_get_role, K8sNameParams) \
  X(k8s_get_role_binding, K8sNameParams) \
  /* vulnerability scanner */ \
  X(trivy_status, TrivyStatusParams) \
  X(trivy_remove, TrivyRemoveParams) \
  X(trivy_dir, TrivyDirParams) \
  /* scheduler */ \
  X(scheduler_list, ListSchedulerTasksParams) \
  X(scheduler_upsert, UpsertSchedulerTaskParams) \
  X(scheduler_set_enabled, SetSchedulerTaskEnabledParams) \
  X(scheduler_run_now, RunSchedulerTaskNowParams) \
  X(scheduler_list_runs, ListSchedulerTaskRunsParams) \
  /* notification channels */ \
  X(notification_list, ListNotificationChannelsParams) \
  X(notification_create, CreateNotificationChannelParams) \
  X(notification_update, UpdateNotificationChannelParams) \
  X(notification_delete, DeleteNotificationChannelParams) \
  X(notification_send_test, SendTestNotificationParams) \
  /* alert rules */ \
  X(alert_rule_list, ListAlertRulesParams) \
  X(alert_rule_upsert, UpsertAlertRuleInput) \
  X(alert_rule_delete, DeleteAlertRuleParams) \
  X(alert_rule_reset, ResetAlertRuleParams) \
  X(alert_event_list, ListAlertEventsParams) \
  /* saved hosts */ \
  X(host_list, ListHostsParams) \
  X(host_create, CreateHostParams) \
  X(host_update, UpdateHostParams) \
  X(host_delete, DeleteHostParams) \
  /* fleet */ \
  X(fleet_hosts, FleetHostsParams) \
  X(fleet_cached_snapshots, FleetCachedSnapshotsParams) \
  X(fleet_set_host_observed, FleetSetHostObservedParams)

// The methods by name, in table order.
inline constexpr std::array<std::string_view, 0
#define TIDEWHARF_CALL_BODY_ONE(name, P) +1
    TIDEWHARF_CALL_BODIES(TIDEWHARF_CALL_BODY_ONE)
#undef TIDEWHARF_CALL_BODY_ONE
    > call_body_names{
#define TIDEWHARF_CALL_BODY_NAME(name, P) std::string_view(#name),
        TIDEWHARF_CALL_BODIES(TIDEWHARF_CALL_BODY_NAME)
#undef TIDEWHARF_CALL_BODY_NAME
};

// Calls f(CallBodyMethod<P>{name}) for every method, in table order.
template <class F>
void for_each_call_body(F&& f) {
// The argument's type changes with P, so f has to accept each of them, for instance as a generic
// lambda that reads typename decltype(m)::params. It is called as an lvalue and not forwarded,
// because it is used again for the next entry and must not be moved from. Whatever f returns is
// dropped, so a visitor that collects results has to keep them in its own state.
#define TIDEWHARF_CALL_BODY_VISIT(name, P) f(CallBodyMethod<P>{#name});
  // Expands to one statement per table entry, with no way for f to end the walk early by its
  // result. A record shared by several methods is visited once for each of them, so work meant to
  // happen once per record type needs its own check for repeats.
  TIDEWHARF_CALL_BODIES(TIDEWHARF_CALL_BODY_VISIT)
#undef TIDEWHARF_CALL_BODY_VISIT
}

// Calls f.template operator()<P>() with the method's parameter record P.
// Returns false, without calling f, for a method not in the table.
template <class F>
bool with_call_body_type(std::string_view method_name, F&& f) {
// One if per entry, tried in table order. The comparison covers the whole name and its case, so
// "tunnel_close" does not match tunnel_close_container, and an empty name matches nothing. There
// is no argument to deduce P from, hence the explicit template call; a lambda for it looks like
// []<class P>() { ... }. The return leaves with_call_body_type itself, since the macro is expanded
// in its body. For example, "all_containers_stats" calls f with DockerInfoParams, the same record
// as docker_info.
#define TIDEWHARF_CALL_BODY_MATCH(name, P)   \
  if (method_name == #name) {                \
    f.template operator()<P>();              \
    return true;                             \
  }
  // Although at most one branch runs, the compiler instantiates f for every record in the table,
  // so its body must compile for all of them. True says only that the name was found: f's own
  // result is discarded, and a failure inside it has to be reported through captured state or an
  // exception. If a name were listed twice, the first entry would win here, while call_body_names
  // and for_each_call_body would still show both.
  TIDEWHARF_CALL_BODIES(TIDEWHARF_CALL_BODY_MATCH)
#undef TIDEWHARF_CALL_BODY_MATCH
  return false;
}

}  // namespace tidewharf::ipc
