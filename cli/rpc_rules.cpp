/*
 * Decides which calls may be sent by name, which need a confirmation, and which carry a host
 * header. The answers come from fixed name tables, searched in order. prepare_call_request checks
 * the name first, then builds the body, then refuses a destructive call whose body is not
 * confirmed; call_host_header is a separate question about the same name and parameters. A new
 * call therefore has to be considered for each table, not just the first.
 */
#include "cli/rpc_rules.hpp"

#include <array>

#include "cli/cli_error.hpp"
#include "ipc_types/confirm_body.hpp"

namespace tidewharf::cli {

namespace {

// A name absent from this table is refused by prepare_call_request. The array size must match the
// number of names: one name too many does not compile, but one too few leaves an empty entry that
// would match an empty name.
constexpr std::array<std::string_view, 140> kCallable = {
    "list_container", "rename_container", "start_container", "stop_container", "restart_container",
    "remove_container", "create_container", "create_and_run_container", "pause_container", "unpause_container",
    "commit_container", "inspect_container_config", "inspect_backup_targets", "preview_backup", "list_image",
    "inspect_image", "remove_image", "tag_image", "image_history", "search_images", "prune_images", "export_image",
    "import_image", "compose_up", "list_compose_projects", "compose_restart", "compose_stop", "compose_start",
    "compose_remove", "deploy_compose_stack", "list_volumes", "inspect_volume", "create_volume",
    "reserve_volume_create", "ack_volume_create_reserve", "cancel_volume_create", "remove_volume", "prune_volumes",
    "list_networks", "inspect_network", "create_network", "reserve_network_create", "ack_network_create_reserve",
    "cancel_network_create", "remove_network", "connect_container_to_network", "disconnect_container_from_network",
    "system_df", "system_prune", "docker_info", "ping_host", "fetch_logs", "host_list", "host_create",
    "host_update", "host_delete", "scheduler_list", "scheduler_upsert", "scheduler_set_enabled",
    "scheduler_run_now", "scheduler_list_runs", "alert_rule_list", "alert_rule_upsert", "alert_rule_delete",
    "alert_rule_reset", "alert_event_list", "k8s_list_clusters", "k8s_list_namespaces", "k8s_get_overview",
    "k8s_list_pods", "k8s_describe_pod", "k8s_fetch_pod_logs", "k8s_list_deployments", "k8s_get_deployment",
    "k8s_list_services", "k8s_get_service", "k8s_list_events", "k8s_list_stateful_sets", "k8s_get_stateful_set",
    "k8s_list_daemon_sets", "k8s_get_daemon_set", "k8s_list_jobs", "k8s_get_job", "k8s_list_cron_jobs",
    "k8s_get_cron_job", "k8s_list_replica_sets", "k8s_get_replica_set", "k8s_list_ingresses", "k8s_get_ingress",
    "k8s_list_endpoints", "k8s_get_endpoint", "k8s_list_endpoint_slices", "k8s_get_endpoint_slice",
    "k8s_list_network_policies", "k8s_get_network_policy", "k8s_list_config_maps", "k8s_get_config_map",
    "k8s_list_secrets", "k8s_get_secret", "k8s_list_pvcs", "k8s_get_pvc", "k8s_list_service_accounts",
    "k8s_get_service_account", "k8s_list_roles", "k8s_get_role", "k8s_list_role_bindings", "k8s_get_role_binding",
    "k8s_list_nodes", "k8s_get_node", "k8s_list_pvs", "k8s_get_pv", "k8s_list_storage_classes",
    "k8s_get_storage_class", "k8s_list_cluster_roles", "k8s_get_cluster_role", "k8s_list_cluster_role_bindings",
    "k8s_get_cluster_role_binding", "k8s_list_crds", "k8s_get_crd", "k8s_list_api_resources", "k8s_list_resource",
    "k8s_get_resource_yaml", "tunnel_status", "tunnel_targets", "tunnel_list", "tunnel_close",
    "tunnel_close_container", "wsl_status", "wsl_start", "wsl_stop", "wsl_read_daemon_config",
    "wsl_apply_daemon_config", "wsl_resources", "wsl_unregister", "hub_search", "hub_image_detail",
    "hub_image_tags", "trivy_status", "trivy_remove", "trivy_dir",
};

// Calls that need a confirmation. This table does not make a name callable, so an entry must be in
// kCallable as well.
constexpr std::array<std::string_view, 18> kDestructive = {
    "remove_container", "remove_image", "prune_images", "remove_volume", "prune_volumes", "system_prune",
    "host_delete", "compose_remove", "remove_network", "wsl_unregister", "wsl_apply_daemon_config", "trivy_remove",
    "scheduler_upsert", "scheduler_set_enabled", "scheduler_run_now", "alert_rule_upsert", "alert_rule_delete",
    "alert_rule_reset",
};

// Names matched whole, for calls without a host header that none of the prefixes below covers:
// "ping_host" ends in "host" but does not begin with "host_".
constexpr std::array<std::string_view, 6> kHostIndependentNames = {
    "ping_host", "tunnel_status", "cancel_volume_create", "cancel_network_create", "ack_volume_create_reserve",
    "ack_network_create_reserve",
};

// Compared with the start of the name, so a new call beginning with one of these loses the host
// header without being listed anywhere.
constexpr std::array<std::string_view, 7> kHostIndependentPrefixes = {
    "host_", "scheduler_", "alert_", "k8s_", "wsl_", "hub_", "trivy_",
};

// Matches the whole name, case included; a prefix of an entry does not count.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
  for (const auto entry : table) {
    if (entry.size() == name.size() && entry == name) return true;
  }
  return false;
}

}  // namespace

bool is_callable_rpc(std::string_view name) { return listed(kCallable, name); }
bool is_destructive_rpc(std::string_view name) { return listed(kDestructive, name); }

// Builds the request body from the parameters and the confirmation. The flag may come from the
// argument or from a boolean "_confirm" member: {"id":"x","_confirm":true} with confirm false
// gives the parameters {"id":"x"} and a confirmation of true. Parameters that are not an object
// are passed on unchanged. They are taken by value because they are edited and then moved.
nlohmann::json build_confirm_body(nlohmann::json params, bool confirm) {
  bool confirmation = confirm;
  if (params.is_object()) {
    if (!confirmation) {
      // Looked up only when the argument is false, so "_confirm":false cannot withdraw a
      // confirmation given by the argument. The type is tested first because get<bool> throws on
      // other types.
      const auto it = params.find("_confirm");
      if (it != params.end() && it->is_boolean()) confirmation = it->get<bool>();
    }
    // Removed in every case, even when it was not a boolean or was not consulted, so the marker
    // never stays among the parameters.
    params.erase("_confirm");
  }
  return json::to_value(ipc::ConfirmBody<nlohmann::json>{std::move(params), confirmation});
}

// Throws for an unknown name before looking at anything else, so such a name gets that error even
// when a confirmation is missing too.
nlohmann::json prepare_call_request(std::string_view rpc, const nlohmann::json& params, bool confirm) {
  if (!is_callable_rpc(rpc)) throw CliError::unknown_rpc(std::string(rpc));
  auto body = build_confirm_body(params, confirm);
  // Tests the finished body rather than the argument, so a confirmation given through "_confirm"
  // counts as well.
  if (is_destructive_rpc(rpc) && body["confirm"] != true) throw CliError::confirmation_required();
  return body;
}

// Returns the host to send along, or nothing when the call is not tied to one. The name is not
// checked against kCallable here, so an unknown name gets the host.
std::optional<std::string> call_host_header(std::string_view rpc, const nlohmann::json& params,
                                            const std::string& host) {
  if (listed(kHostIndependentNames, rpc)) return std::nullopt;
  for (const auto prefix : kHostIndependentPrefixes) {
    if (rpc.size() >= prefix.size() && rpc.substr(0, prefix.size()) == prefix) return std::nullopt;
  }
  // This call depends on its parameters: only a boolean true in allHosts drops the host. With
  // false, "true" or 1, or without the member, the host is kept.
  if (rpc == "tunnel_list" && params.is_object()) {
    const auto it = params.find("allHosts");
    if (it != params.end() && it->is_boolean() && it->get<bool>()) return std::nullopt;
  }
  return host;
}

}  // namespace tidewharf::cli
