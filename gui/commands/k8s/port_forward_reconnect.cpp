#include <functional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/request_path.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/port_forward_bridge.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using asio::ip::tcp;
using core::error::CommandError;
using forward_detail::port_forward_log;

namespace {

// What one reconnecting forward's tasks share.
struct ReconnectingForward {
  ReconnectingForward(state::AppState s, state::KubeClient c) : state(std::move(s)), client(std::move(c)) {}
  state::AppState state;
  state::KubeClient client;
  std::string ns, label_query, id;
  std::uint32_t max_retries = 3;
  std::uint16_t target_port = 0;
  std::chrono::milliseconds backoff_unit{2000};
  state::Locked<std::string> current_pod;
};

asio::awaitable<void> update_forward_record(const ReconnectingForward& f, const std::string& status,
                                            std::uint32_t attempts, const std::optional<std::string>& pod) {
  auto guard = co_await f.state.k8s_port_forwards->mutex.lock();
  auto it = f.state.k8s_port_forwards->value.find(f.id);
  if (it == f.state.k8s_port_forwards->value.end()) co_return;
  it->second.status = status;
  it->second.reconnectAttempts = attempts;
  if (pod) it->second.podName = *pod;
}

// Moves the waiting connection to a ready pod, waiting 2^n units before
// attempt n. The stop ends it at its current wait.
asio::awaitable<void> reconnect_port_forward(std::shared_ptr<ReconnectingForward> f, tcp::socket& local) {
  for (std::uint32_t n = 1; n <= f->max_retries; ++n) {
    co_await update_forward_record(*f, "reconnecting", n, std::nullopt);
    asio::steady_timer delay(co_await asio::this_coro::executor);
    delay.expires_after(reconnect_backoff(n, f->backoff_unit));
    co_await delay.async_wait(asio::use_awaitable);
    auto pod = co_await find_ready_pod(f->client, f->ns, f->label_query);
    if (!pod) {
      port_forward_log()->warn("reconnect attempt {}/{}: no ready pod found", n, f->max_retries);
      continue;
    }
    // The record turns active once the session is open, before its bytes
    // flow.
    const std::function<asio::awaitable<void>()> opened = [&f, &pod]() -> asio::awaitable<void> {
      co_await update_forward_record(*f, "active", 0, *pod);
      auto guard = co_await f->current_pod.mutex.lock();
      f->current_pod.value = *pod;
    };
    const forward_detail::PodSessionEnd end =
        co_await forward_detail::forward_connection_to_pod(local, f->client, f->ns, *pod, f->target_port, opened);
    if (end.open_failure) {
      if (co_await forward_detail::stopping()) co_return;
      port_forward_log()->warn("reconnect attempt {}/{} failed: {}", n, f->max_retries, *end.open_failure);
      continue;
    }
    // The transfer after a reconnection ends silently, however it ends.
    co_return;
  }
  co_await update_forward_record(*f, "disconnected", f->max_retries, std::nullopt);
}

asio::awaitable<void> reconnecting_forward_connection(tcp::socket local, std::string pod,
                                                      std::shared_ptr<ReconnectingForward> f) {
  const forward_detail::PodSessionEnd end =
      co_await forward_detail::forward_connection_to_pod(local, f->client, f->ns, pod, f->target_port);
  if (end.open_failure) {
    if (co_await forward_detail::stopping()) co_return;
    port_forward_log()->warn("port-forward to pod {} failed: {}", pod, *end.open_failure);
    co_await reconnect_port_forward(f, local);
    co_return;
  }
  if (end.transfer_failure) port_forward_log()->warn("k8s port-forward I/O error: {}", *end.transfer_failure);
  if (co_await pod_is_ready(f->client, f->ns, pod)) co_return;
  co_await reconnect_port_forward(f, local);
}

asio::awaitable<void> reconnecting_forward_accept_loop(std::shared_ptr<ReconnectingForward> f, tcp::acceptor acceptor,
                                                       forward_detail::ForwardRegistration registration) {
  core::async::TaskSet connections;
  {
    auto guard = co_await f->state.k8s_port_forwards->mutex.lock();
    auto it = f->state.k8s_port_forwards->value.find(f->id);
    f->current_pod.value = it == f->state.k8s_port_forwards->value.end() ? std::string() : it->second.podName;
  }
  while (auto local =
             co_await forward_detail::next_connection(acceptor, registration.stop, "failed to accept connection: {}")) {
    std::string pod;
    {
      auto guard = co_await f->current_pod.mutex.lock();
      pod = f->current_pod.value;
    }
    auto executor = local->get_executor();
    connections.spawn(executor, reconnecting_forward_connection(std::move(*local), std::move(pod), f),
                      "k8s reconnecting forward connection");
  }
  co_await forward_detail::finish_forward(f->state, f->id, registration, connections, acceptor);
}

// Steps shared by the service and deployment starts once the pod and the
// ports are known: bind, record, registrations, the forward task.
asio::awaitable<K8sPortForwardInfo> start_reconnecting_forward(const state::AppState& state, state::KubeClient client,
                                                               const std::string& cluster_id, const std::string& ns,
                                                               const std::string& target, std::string target_name,
                                                               std::string target_type, std::string pod,
                                                               std::string label_query, std::uint16_t local_port,
                                                               std::uint16_t remote_port, std::uint16_t resolved_port,
                                                               std::uint32_t max_retries) {
  auto [acceptor, bound] = co_await forward_detail::bind_forward_listener(local_port);
  K8sPortForwardInfo info = new_port_forward_entry(cluster_id, label_query, ns, std::move(pod), target,
                                                   std::move(target_name), std::move(target_type), bound,
                                                   remote_port, resolved_port);
  auto registration = co_await forward_detail::register_forward(state, info);
  auto f = std::make_shared<ReconnectingForward>(state, std::move(client));
  f->ns = ns;
  f->label_query = std::move(label_query);
  f->id = info.id;
  f->max_retries = max_retries;
  f->target_port = resolved_port;
  f->backoff_unit = state.k8s_forward_timing->backoff_unit;
  auto executor = co_await asio::this_coro::executor;
  state.stream_registry->spawn_task(
      executor, reconnecting_forward_accept_loop(std::move(f), std::move(acceptor), std::move(registration)),
      "k8s port-forward " + info.id);
  co_return info;
}

const core::k8s::api::ResourceType kForwardServices{"", "v1", "services", true};
const core::k8s::api::ResourceType kForwardEndpoints{"", "v1", "endpoints", true};
const core::k8s::api::ResourceType kForwardPods{"", "v1", "pods", true};
const core::k8s::api::ResourceType kForwardDeployments{"apps", "v1", "deployments", true};

asio::awaitable<nlohmann::json> read_forward_object(state::KubeClient client,
                                                    const core::k8s::api::ResourceType& type,
                                                    const std::string& ns, const std::string& name) {
  core::k8s::api::KubeRequest request;
  request.target = core::k8s::api::resource_path(type, ns, name);
  auto read = client.json(std::move(request));
  co_return co_await run_client_request(std::move(read));
}

CommandError forward_failed(std::string message) {
  return CommandError(CommandError::Kind::PortForwardFailed, std::move(message));
}

}  // namespace

std::chrono::steady_clock::duration reconnect_backoff(std::uint32_t n, std::chrono::milliseconds unit) {
  using Duration = std::chrono::steady_clock::duration;
  const auto base = std::chrono::duration_cast<Duration>(unit).count();
  // The unit is the first wait: 2^n seconds for the default of 2 s.
  if (base <= 0 || n == 0) return Duration(base > 0 ? base : 0);
  const std::uint32_t shift = n - 1;
  if (shift >= 62 || base > (Duration::max().count() >> shift)) return Duration::max();
  return Duration(base << shift);
}

asio::awaitable<K8sPortForwardInfo> start_service_port_forward(const state::AppState& state,
                                                               const std::string& cluster_id, const std::string& ns,
                                                               const std::string& service, std::uint16_t local_port,
                                                               std::uint16_t remote_port, std::uint32_t max_retries) {
  state::KubeClient client = co_await state::k8s_client_for_cluster(state, cluster_id);
  const nlohmann::json object = co_await read_forward_object(client, kForwardServices, ns, service);
  const auto spec = object.find("spec");
  if (spec == object.end() || !spec->is_object()) throw forward_failed("Service has no spec");
  if (spec->value("type", nlohmann::json()) == "ExternalName")
    throw forward_failed("ExternalName Service does not support port forwarding");
  std::optional<core::k8s::StringMap> selector;
  if (auto s = spec->find("selector"); s != spec->end() && s->is_object())
    selector = s->get<core::k8s::StringMap>();
  require_service_selector(selector);
  const ServiceTargetPort target = resolve_service_target_port(*spec, remote_port);
  const nlohmann::json endpoints = co_await read_forward_object(client, kForwardEndpoints, ns, service);
  auto pod = first_ready_endpoint_pod(endpoints);
  if (!pod) throw forward_failed("No ready endpoints found for Service");
  std::uint16_t resolved = target.number.value_or(0);
  if (!target.number) {
    std::optional<std::uint16_t> named;
    core::k8s::api::KubeRequest request;
    request.target = core::k8s::api::resource_path(kForwardPods, ns, *pod);
    try {
      named = named_container_port(co_await client.json(std::move(request)), target.name);
    } catch (const std::exception&) {
      // The pod's read failure is reported as the name not resolving.
    }
    if (!named) throw forward_failed("Could not resolve named port '" + target.name + "' from pod '" + *pod + "'");
    resolved = *named;
  }
  std::string query = service_selector_query(spec->at("selector"));
  co_return co_await start_reconnecting_forward(state, std::move(client), cluster_id, ns, "svc/" + service, service,
                                                "Service", std::move(*pod), std::move(query), local_port,
                                                remote_port, resolved, max_retries);
}

asio::awaitable<K8sPortForwardInfo> start_deployment_port_forward(const state::AppState& state,
                                                                  const std::string& cluster_id,
                                                                  const std::string& ns,
                                                                  const std::string& deployment,
                                                                  std::uint16_t local_port, std::uint16_t remote_port,
                                                                  std::uint32_t max_retries) {
  state::KubeClient client = co_await state::k8s_client_for_cluster(state, cluster_id);
  const nlohmann::json object = co_await read_forward_object(client, kForwardDeployments, ns, deployment);
  const auto spec = object.find("spec");
  if (spec == object.end() || !spec->is_object()) throw forward_failed("Deployment has no spec");
  auto query = label_selector_query(spec->value("selector", nlohmann::json()));
  if (!query) throw forward_failed("Deployment has no usable selector");
  auto pod = co_await find_ready_pod(client, ns, *query);
  if (!pod) throw forward_failed("No running pod found for Deployment");
  co_return co_await start_reconnecting_forward(state, std::move(client), cluster_id, ns, "deploy/" + deployment,
                                                deployment, "Deployment", std::move(*pod), std::move(*query),
                                                local_port, remote_port, remote_port, max_retries);
}

}  // namespace tidewharf::gui::commands::k8s
