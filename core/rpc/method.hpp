#pragma once

// The RPC methods, one member per catalogued method. The list below is the
// single source of the member set: the catalogue gives each member its
// descriptor, the dispatcher its arm. Members are named after the method
// names; the numbering is internal and never sent.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tidewharf::core::rpc {

// X(name) once per method, in byte-wise name order.
#define TIDEWHARF_RPC_METHODS(X) \
  X(ack_network_create_reserve) \
  X(ack_volume_create_reserve) \
  X(alert_event_list) \
  X(alert_rule_delete) \
  X(alert_rule_list) \
  X(alert_rule_reset) \
  X(alert_rule_upsert) \
  X(all_containers_stats) \
  X(backup_container) \
  X(build_image) \
  X(cancel_network_create) \
  X(cancel_volume_create) \
  X(commit_container) \
  X(compose_pull) \
  X(compose_remove) \
  X(compose_restart) \
  X(compose_start) \
  X(compose_stop) \
  X(compose_up) \
  X(connect_container_to_network) \
  X(create_and_run_container) \
  X(create_container) \
  X(create_network) \
  X(create_volume) \
  X(deploy_compose_stack) \
  X(disconnect_container_from_network) \
  X(docker_info) \
  X(export_image) \
  X(fetch_logs) \
  X(fleet_cached_snapshots) \
  X(fleet_hosts) \
  X(fleet_round) \
  X(fleet_set_host_observed) \
  X(follow_logs) \
  X(follow_stats) \
  X(host_create) \
  X(host_delete) \
  X(host_list) \
  X(host_update) \
  X(hub_image_detail) \
  X(hub_image_tags) \
  X(hub_search) \
  X(image_history) \
  X(import_image) \
  X(inspect_backup_targets) \
  X(inspect_container_config) \
  X(inspect_image) \
  X(inspect_network) \
  X(inspect_volume) \
  X(k8s_describe_pod) \
  X(k8s_fetch_pod_logs) \
  X(k8s_get_cluster_role) \
  X(k8s_get_cluster_role_binding) \
  X(k8s_get_config_map) \
  X(k8s_get_crd) \
  X(k8s_get_cron_job) \
  X(k8s_get_daemon_set) \
  X(k8s_get_deployment) \
  X(k8s_get_endpoint) \
  X(k8s_get_endpoint_slice) \
  X(k8s_get_ingress) \
  X(k8s_get_job) \
  X(k8s_get_network_policy) \
  X(k8s_get_node) \
  X(k8s_get_overview) \
  X(k8s_get_pv) \
  X(k8s_get_pvc) \
  X(k8s_get_replica_set) \
  X(k8s_get_resource_yaml) \
  X(k8s_get_role) \
  X(k8s_get_role_binding) \
  X(k8s_get_secret) \
  X(k8s_get_service) \
  X(k8s_get_service_account) \
  X(k8s_get_stateful_set) \
  X(k8s_get_storage_class) \
  X(k8s_list_api_resources) \
  X(k8s_list_cluster_role_bindings) \
  X(k8s_list_cluster_roles) \
  X(k8s_list_clusters) \
  X(k8s_list_config_maps) \
  X(k8s_list_crds) \
  X(k8s_list_cron_jobs) \
  X(k8s_list_daemon_sets) \
  X(k8s_list_deployments) \
  X(k8s_list_endpoint_slices) \
  X(k8s_list_endpoints) \
  X(k8s_list_events) \
  X(k8s_list_ingresses) \
  X(k8s_list_jobs) \
  X(k8s_list_namespaces) \
  X(k8s_list_network_policies) \
  X(k8s_list_nodes) \
  X(k8s_list_pods) \
  X(k8s_list_pvcs) \
  X(k8s_list_pvs) \
  X(k8s_list_replica_sets) \
  X(k8s_list_resource) \
  X(k8s_list_role_bindings) \
  X(k8s_list_roles) \
  X(k8s_list_secrets) \
  X(k8s_list_service_accounts) \
  X(k8s_list_services) \
  X(k8s_list_stateful_sets) \
  X(k8s_list_storage_classes) \
  X(k8s_restart_daemon_set) \
  X(k8s_restart_deployment) \
  X(k8s_restart_stateful_set) \
  X(list_compose_projects) \
  X(list_container) \
  X(list_image) \
  X(list_networks) \
  X(list_volumes) \
  X(monitor_events) \
  X(notification_create) \
  X(notification_delete) \
  X(notification_list) \
  X(notification_send_test) \
  X(notification_update) \
  X(open_terminal_session) \
  X(pause_container) \
  X(ping_host) \
  X(preview_backup) \
  X(prune_images) \
  X(prune_volumes) \
  X(pull_image) \
  X(push_image) \
  X(remove_container) \
  X(remove_image) \
  X(remove_network) \
  X(remove_volume) \
  X(rename_container) \
  X(reserve_network_create) \
  X(reserve_volume_create) \
  X(restart_container) \
  X(restore_container) \
  X(scheduler_list) \
  X(scheduler_list_runs) \
  X(scheduler_run_now) \
  X(scheduler_set_enabled) \
  X(scheduler_upsert) \
  X(search_images) \
  X(start_container) \
  X(stop_container) \
  X(system_df) \
  X(system_prune) \
  X(tag_image) \
  X(trivy_dir) \
  X(trivy_install) \
  X(trivy_remove) \
  X(trivy_scan) \
  X(trivy_status) \
  X(trivy_update) \
  X(tunnel_close) \
  X(tunnel_close_container) \
  X(tunnel_create) \
  X(tunnel_install) \
  X(tunnel_list) \
  X(tunnel_status) \
  X(tunnel_targets) \
  X(unpause_container) \
  X(wsl_apply_daemon_config) \
  X(wsl_read_daemon_config) \
  X(wsl_resources) \
  X(wsl_setup) \
  X(wsl_start) \
  X(wsl_status) \
  X(wsl_stop) \
  X(wsl_unregister)

enum class RpcMethod : std::uint8_t {
#define TIDEWHARF_RPC_METHOD_MEMBER(name) name,
  TIDEWHARF_RPC_METHODS(TIDEWHARF_RPC_METHOD_MEMBER)
#undef TIDEWHARF_RPC_METHOD_MEMBER
};

inline constexpr std::size_t rpc_method_count = 0
#define TIDEWHARF_RPC_METHOD_ONE(name) +1
    TIDEWHARF_RPC_METHODS(TIDEWHARF_RPC_METHOD_ONE)
#undef TIDEWHARF_RPC_METHOD_ONE
    ;

// The wire names, indexed by member.
inline constexpr std::array<std::string_view, rpc_method_count> rpc_method_names = {
#define TIDEWHARF_RPC_METHOD_TEXT(name) #name,
    TIDEWHARF_RPC_METHODS(TIDEWHARF_RPC_METHOD_TEXT)
#undef TIDEWHARF_RPC_METHOD_TEXT
};

static_assert(std::is_sorted(rpc_method_names.begin(), rpc_method_names.end()),
              "keep the method list in byte-wise name order");

// The wire name of a member ("list_container").
constexpr std::string_view rpc_method_name(RpcMethod method) {
  return rpc_method_names[static_cast<std::size_t>(method)];
}

// The member of a method name: exact, case-sensitive; none for a name that
// is not catalogued.
constexpr std::optional<RpcMethod> parse_rpc_method_name(std::string_view name) {
  const auto* found = std::lower_bound(rpc_method_names.begin(), rpc_method_names.end(), name);
  if (found == rpc_method_names.end() || *found != name) return std::nullopt;
  return static_cast<RpcMethod>(found - rpc_method_names.begin());
}

}  // namespace tidewharf::core::rpc
