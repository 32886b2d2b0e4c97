#pragma once

// Kubernetes port-forwards of the desktop program: a loopback port carried
// to one pod, or to a service or deployment whose pod is picked again when
// it fails. Each forward is one accept loop with one task per connection,
// held under its id in the PortForwardRegistry, the cluster DNS names and
// the stream registry (scope "k8s-port-forward"). Every listener binds
// 127.0.0.1 only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/k8s/k8s_port_forward_info.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::state {
struct AppState;
}

namespace tidewharf::gui::commands::k8s {

inline constexpr const char* kPortForwardScope = "k8s-port-forward";

// --- label queries and pod choice ---

// matchLabels terms (keys ascending) then matchExpressions terms in order,
// joined by ","; none when an operator is unknown, lacks its values, or no
// term is made.
std::optional<std::string> label_selector_query(const nlohmann::json& selector);
// key=value terms, keys ascending; "" for an empty map.
std::string service_selector_query(const nlohmann::json& selector);
// Phase "Running" and a "Ready" condition with status "True".
bool pod_is_running_and_ready(const nlohmann::json& pod);
// The first listed pod that is running and ready; none when the list fails.
boost::asio::awaitable<std::optional<std::string>> find_ready_pod(const state::KubeClient& client,
                                                                  const std::string& ns, const std::string& query);
// One read of the pod; a failed read is "not ready".
boost::asio::awaitable<bool> pod_is_ready(const state::KubeClient& client, const std::string& ns,
                                          const std::string& pod);

// --- records ---

std::string port_forward_id(const std::string& cluster_id, const std::string& ns, const std::string& target,
                            std::uint16_t local_port);
// A service or deployment forward's record: "active", 0 attempts.
K8sPortForwardInfo new_port_forward_entry(const std::string& cluster_id, std::optional<std::string> label_selector,
                                          const std::string& ns, std::string pod_name, const std::string& target,
                                          std::string target_name, std::string target_type, std::uint16_t local_port,
                                          std::uint16_t remote_port, std::uint16_t resolved_port);
std::string port_forward_info_to_json(const K8sPortForwardInfo& info);
std::string port_forward_list_to_json(const std::vector<K8sPortForwardInfo>& infos);
// Every record, sorted by id.
boost::asio::awaitable<std::vector<K8sPortForwardInfo>> list_port_forwards(const state::AppState& state);

// --- reconnect timing ---

// The wait before attempt n (from 1): the unit (2 s by default) doubled
// n - 1 times, so 2^n seconds by default; the timer's longest wait once
// that would overflow.
std::chrono::steady_clock::duration reconnect_backoff(std::uint32_t n, std::chrono::milliseconds unit);

// --- forwards ---

// Binds, registers (registry, DNS name, stream key) and starts the accept
// loop; the pod is not contacted. ClusterNotFound, IoError.
boost::asio::awaitable<K8sPortForwardInfo> start_pod_port_forward(const state::AppState& state,
                                                                  const std::string& cluster_id,
                                                                  const std::string& ns, const std::string& pod,
                                                                  std::uint16_t local_port,
                                                                  std::uint16_t remote_port);

boost::asio::awaitable<K8sPortForwardInfo> start_service_port_forward(
    const state::AppState& state, const std::string& cluster_id, const std::string& ns,
    const std::string& service, std::uint16_t local_port, std::uint16_t remote_port, std::uint32_t max_retries);

boost::asio::awaitable<K8sPortForwardInfo> start_deployment_port_forward(
    const state::AppState& state, const std::string& cluster_id, const std::string& ns,
    const std::string& deployment, std::uint16_t local_port, std::uint16_t remote_port, std::uint32_t max_retries);

// The DNS name, the stream key (its accept loop told to stop) and the
// record, one after another. Never fails.
boost::asio::awaitable<void> stop_port_forward(const state::AppState& state, const std::string& id);

// The Service port's target: a number or a container port name.
struct ServiceTargetPort {
  std::optional<std::uint16_t> number;
  std::string name;
};
ServiceTargetPort resolve_service_target_port(const nlohmann::json& service_spec, std::uint16_t remote_port);
std::optional<std::string> first_ready_endpoint_pod(const nlohmann::json& endpoints);
// The containerPort of the first port so named, containers in order.
std::optional<std::uint16_t> named_container_port(const nlohmann::json& pod, const std::string& name);

namespace port_forward_commands {
boost::asio::awaitable<std::string> k8s_start_port_forward(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_list_port_forwards(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_stop_port_forward(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_start_service_port_forward(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_start_deployment_port_forward(const CommandContext& ctx, Invocation& inv);
}  // namespace port_forward_commands

}  // namespace tidewharf::gui::commands::k8s
