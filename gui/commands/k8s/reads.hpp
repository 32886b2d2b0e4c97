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

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
