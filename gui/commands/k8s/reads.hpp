#pragma once

// The read-only Kubernetes views: each runs the core operation of its name
// in the command frame (frame.hpp) and answers its record. Defined one file
// per resource kind.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_pods(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, podName}
boost::asio::awaitable<std::string> k8s_describe_pod(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, podName}: the pod's list row
boost::asio::awaitable<std::string> k8s_get_pod(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_deployments(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_deployment(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_stateful_sets(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_stateful_set(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_daemon_sets(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_daemon_set(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_replica_sets(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_jobs(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_job(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_cron_jobs(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_cron_job(const CommandContext& ctx, Invocation& inv);

// {clusterId}: the rows only, a bare array
boost::asio::awaitable<std::string> k8s_list_nodes(const CommandContext& ctx, Invocation& inv);
// {clusterId, name}
boost::asio::awaitable<std::string> k8s_get_node(const CommandContext& ctx, Invocation& inv);

// {clusterId}
boost::asio::awaitable<std::string> k8s_list_namespaces(const CommandContext& ctx, Invocation& inv);
// {clusterId}: every namespace's row, a bare array
boost::asio::awaitable<std::string> k8s_list_namespace_details(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_services(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_service(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_ingresses(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_ingress(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_endpoints(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_endpoint_slices(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_config_maps(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_config_map(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_secrets(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_pvcs(const CommandContext& ctx, Invocation& inv);

// {clusterId}: the rows only, a bare array
boost::asio::awaitable<std::string> k8s_list_pvs(const CommandContext& ctx, Invocation& inv);
// {clusterId, name}
boost::asio::awaitable<std::string> k8s_get_pv(const CommandContext& ctx, Invocation& inv);
// {clusterId}
boost::asio::awaitable<std::string> k8s_list_storage_classes(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_get_overview(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_network_policies(const CommandContext& ctx, Invocation& inv);

// {clusterId}
boost::asio::awaitable<std::string> k8s_list_crds(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_service_accounts(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace}: that one namespace, as given
boost::asio::awaitable<std::string> k8s_list_roles(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_role_rules(const CommandContext& ctx, Invocation& inv);
// {clusterId}
boost::asio::awaitable<std::string> k8s_list_cluster_roles(const CommandContext& ctx, Invocation& inv);
// {clusterId, name}
boost::asio::awaitable<std::string> k8s_get_cluster_role_rules(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_role_bindings(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_get_role_binding_detail(const CommandContext& ctx, Invocation& inv);
// {clusterId}
boost::asio::awaitable<std::string> k8s_list_cluster_role_bindings(const CommandContext& ctx, Invocation& inv);
// {clusterId, name}
boost::asio::awaitable<std::string> k8s_get_cluster_role_binding_detail(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_pod_metrics(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_pod_disruption_budgets(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_resource_quotas(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_limit_ranges(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_list_hpas(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
