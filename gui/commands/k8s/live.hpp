#pragma once

// The live Kubernetes views and the pod log reads: the event watch and the
// event lists (event.cpp), the log follow, the one-shot log read and the
// log export (log.cpp).

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/k8s/pod_logs.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands::k8s {

// The JSON text of a one-shot read's answer.
std::string serialize_pod_log_lines(core::k8s::K8sPodLogs logs);

}  // namespace tidewharf::gui::commands::k8s

namespace tidewharf::gui::commands::k8s::k8s_commands {

// {clusterId, namespace?, channel}: ("k8s-events", "<id>:<namespace or all>")
boost::asio::awaitable<std::string> k8s_watch_events(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, resourceName, resourceKind, resourceUid}
boost::asio::awaitable<std::string> k8s_list_resource_events(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace?, eventType?, involvedKind?}
boost::asio::awaitable<std::string> k8s_list_events(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace, podName, option, channel}: ("k8s-logs",
// "<id>:<namespace>:<pod>:<container or all>:<previous>")
boost::asio::awaitable<std::string> k8s_stream_pod_logs(const CommandContext& ctx, Invocation& inv);
// {params}
boost::asio::awaitable<std::string> k8s_fetch_pod_logs(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, podName, savePath, option}: null, or a plain string
boost::asio::awaitable<std::string> k8s_export_pod_logs(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
