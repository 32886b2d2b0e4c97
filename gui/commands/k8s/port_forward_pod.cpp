#include <boost/asio/this_coro.hpp>

#include "gui/commands/k8s/port_forward_bridge.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using asio::ip::tcp;
using forward_detail::port_forward_log;

namespace {

asio::awaitable<void> pod_port_forward_connection(tcp::socket local, state::KubeClient client, std::string ns,
                                                  std::string pod, std::uint16_t remote_port) {
  const forward_detail::PodSessionEnd end =
      co_await forward_detail::forward_connection_to_pod(local, client, ns, pod, remote_port);
  if (co_await forward_detail::stopping()) co_return;
  if (end.open_failure) port_forward_log()->warn("failed to establish k8s port-forward: {}", *end.open_failure);
  if (end.transfer_failure) port_forward_log()->warn("k8s port-forward I/O error: {}", *end.transfer_failure);
}

struct PodForwardRun {
  state::AppState state;
  tcp::acceptor acceptor;
  state::KubeClient client;
  std::string ns, pod, id;
  forward_detail::ForwardRegistration registration;
  std::uint16_t remote_port = 0;
};

asio::awaitable<void> pod_port_forward_accept_loop(std::shared_ptr<PodForwardRun> run) {
  core::async::TaskSet connections;
  while (auto local = co_await forward_detail::next_connection(run->acceptor, run->registration.stop,
                                                               "failed to accept k8s port-forward connection: {}")) {
    auto executor = local->get_executor();
    connections.spawn(executor,
                      pod_port_forward_connection(std::move(*local), run->client, run->ns, run->pod,
                                                  run->remote_port),
                      "k8s port-forward connection");
  }
  co_await forward_detail::finish_forward(run->state, run->id, run->registration, connections, run->acceptor);
}

}  // namespace

asio::awaitable<K8sPortForwardInfo> start_pod_port_forward(const state::AppState& state,
                                                           const std::string& cluster_id, const std::string& ns,
                                                           const std::string& pod, std::uint16_t local_port,
                                                           std::uint16_t remote_port) {
  state::KubeClient client = co_await state::k8s_client_for_cluster(state, cluster_id);
  auto [acceptor, bound] = co_await forward_detail::bind_forward_listener(local_port);
  K8sPortForwardInfo info{.id = port_forward_id(cluster_id, ns, pod, bound),
                          .clusterId = cluster_id,
                          .namespace_ = ns,
                          .podName = pod,
                          .localPort = bound,
                          .remotePort = remote_port,
                          .resolvedPort = remote_port,
                          .status = "active",
                          .targetType = "Pod",
                          .targetName = pod,
                          .labelSelector = std::nullopt,
                          .reconnectAttempts = std::nullopt};
  auto registration = co_await forward_detail::register_forward(state, info);
  auto run = std::make_shared<PodForwardRun>(PodForwardRun{state, std::move(acceptor), std::move(client), ns, pod,
                                                           info.id, std::move(registration), remote_port});
  auto executor = co_await asio::this_coro::executor;
  state.stream_registry->spawn_task(executor, pod_port_forward_accept_loop(std::move(run)),
                                    "k8s port-forward " + info.id);
  co_return info;
}

}  // namespace tidewharf::gui::commands::k8s
