#include "gui/commands/k8s/port_forward.hpp"

#include <algorithm>

#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/k8s_dns.hpp"
#include "gui/state/app_state.hpp"
#include "json/record.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_K8S_PORT_FORWARD_INFO_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;

std::string port_forward_id(const std::string& cluster_id, const std::string& ns, const std::string& target,
                            std::uint16_t local_port) {
  return cluster_id + ":" + ns + ":" + target + ":" + std::to_string(local_port);
}

K8sPortForwardInfo new_port_forward_entry(const std::string& cluster_id, std::optional<std::string> label_selector,
                                          const std::string& ns, std::string pod_name, const std::string& target,
                                          std::string target_name, std::string target_type, std::uint16_t local_port,
                                          std::uint16_t remote_port, std::uint16_t resolved_port) {
  return K8sPortForwardInfo{.id = port_forward_id(cluster_id, ns, target, local_port),
                            .clusterId = cluster_id,
                            .namespace_ = ns,
                            .podName = std::move(pod_name),
                            .localPort = local_port,
                            .remotePort = remote_port,
                            .resolvedPort = resolved_port,
                            .status = "active",
                            .targetType = std::move(target_type),
                            .targetName = std::move(target_name),
                            .labelSelector = std::move(label_selector),
                            .reconnectAttempts = 0};
}

std::string port_forward_info_to_json(const K8sPortForwardInfo& info) { return json::to_text(info); }

std::string port_forward_list_to_json(const std::vector<K8sPortForwardInfo>& infos) { return json::to_text(infos); }

asio::awaitable<std::vector<K8sPortForwardInfo>> list_port_forwards(const state::AppState& state) {
  std::vector<K8sPortForwardInfo> infos;
  {
    auto guard = co_await state.k8s_port_forwards->mutex.lock();
    for (const auto& [id, info] : state.k8s_port_forwards->value) infos.push_back(info);
  }
  std::stable_sort(infos.begin(), infos.end(),
                   [](const K8sPortForwardInfo& a, const K8sPortForwardInfo& b) { return a.id < b.id; });
  co_return infos;
}

asio::awaitable<void> stop_port_forward(const state::AppState& state, const std::string& id) {
  co_await unregister_forward_dns(state, id);
  const auto key = streams::build_stream_key(kPortForwardScope, id);
  co_await state.stream_registry->cancel_stream(key);
  auto guard = co_await state.k8s_port_forwards->mutex.lock();
  state.k8s_port_forwards->value.erase(id);
}

namespace port_forward_commands {

asio::awaitable<std::string> k8s_start_port_forward(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto cluster = required_arg<std::string>(args, inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  const auto pod = required_arg<std::string>(args, inv.name(), "podName");
  const auto local = required_arg<std::uint16_t>(args, inv.name(), "localPort");
  const auto remote = required_arg<std::uint16_t>(args, inv.name(), "remotePort");
  const auto info = co_await start_pod_port_forward(ctx.state, cluster, ns, pod, local, remote);
  co_return port_forward_info_to_json(info);
}

asio::awaitable<std::string> k8s_list_port_forwards(const CommandContext& ctx, Invocation&) {
  const auto infos = co_await list_port_forwards(ctx.state);
  co_return port_forward_list_to_json(infos);
}

asio::awaitable<std::string> k8s_stop_port_forward(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  co_await stop_port_forward(ctx.state, id);
  co_return "null";
}

asio::awaitable<std::string> k8s_start_service_port_forward(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto cluster = required_arg<std::string>(args, inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  const auto service = required_arg<std::string>(args, inv.name(), "serviceName");
  const auto local = required_arg<std::uint16_t>(args, inv.name(), "localPort");
  const auto remote = required_arg<std::uint16_t>(args, inv.name(), "remotePort");
  const auto retries = optional_arg<std::uint32_t>(args, inv.name(), "maxRetries").value_or(3);
  const auto info = co_await start_service_port_forward(ctx.state, cluster, ns, service, local, remote, retries);
  co_return port_forward_info_to_json(info);
}

asio::awaitable<std::string> k8s_start_deployment_port_forward(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto cluster = required_arg<std::string>(args, inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  const auto deployment = required_arg<std::string>(args, inv.name(), "deploymentName");
  const auto local = required_arg<std::uint16_t>(args, inv.name(), "localPort");
  const auto remote = required_arg<std::uint16_t>(args, inv.name(), "remotePort");
  const auto retries = optional_arg<std::uint32_t>(args, inv.name(), "maxRetries").value_or(3);
  const auto info =
      co_await start_deployment_port_forward(ctx.state, cluster, ns, deployment, local, remote, retries);
  co_return port_forward_info_to_json(info);
}

}  // namespace port_forward_commands

}  // namespace tidewharf::gui::commands::k8s
