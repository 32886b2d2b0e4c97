/*
 * Reaches into the shared state's tables, which pair a value with an async mutex and hang off
 * pointers, so a const AppState still lets them be changed. Lookups finish their copy while the
 * guard lives. The cluster and terminal functions that touch several tables lock them one after
 * another and not together, so no lock order has to be kept, but another coroutine may see a
 * cluster or session half added or half removed. The local-domain functions instead pass one lock
 * along inside a guard.
 */
#include "gui/state/state_services.hpp"

#include "core/error/command_error.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;
using core::error::CommandError;

asio::awaitable<std::optional<TunnelManager>> tunnel_manager_if_set(const AppState& state) {
  auto guard = co_await state.tunnel_manager_slot->mutex.lock();
  co_return state.tunnel_manager_slot->value;
}

asio::awaitable<TunnelManager> tunnel_manager(const AppState& state) {
  std::optional<TunnelManager> manager = co_await tunnel_manager_if_set(state);
  if (!manager) throw CommandError::other("Tunnel manager is not initialized");
  co_return *manager;
}

asio::awaitable<KubeClient> k8s_client_for_cluster(const AppState& state, const std::string& cluster_id) {
  {
    auto guard = co_await state.k8s_clients->mutex.lock();
    auto& clients = state.k8s_clients->value;
    if (auto it = clients.find(cluster_id); it != clients.end()) co_return it->second;
  }
  // Reached on a miss alone, after the block has let the lock go; with k3d-dev stored, K3D-dev
  // ends up here.
  throw CommandError(CommandError::Kind::ClusterNotFound, cluster_id);
}

asio::awaitable<std::optional<K8sClusterDetails>> k8s_cluster_details_for(const AppState& state,
                                                                          const std::string& cluster_id) {
  auto guard = co_await state.k8s_cluster_details->mutex.lock();
  auto& details = state.k8s_cluster_details->value;
  if (auto it = details.find(cluster_id); it != details.end()) co_return it->second;
  co_return std::nullopt;
}

asio::awaitable<void> record_k8s_cluster_details(const AppState& state, const std::string& cluster_id,
                                                 K8sClusterDetails details) {
  auto guard = co_await state.k8s_cluster_details->mutex.lock();
  state.k8s_cluster_details->value.insert_or_assign(cluster_id, std::move(details));
}

asio::awaitable<void> register_k8s_cluster(const AppState& state, const std::string& cluster_id, KubeClient client,
                                           K8sClusterDetails details) {
  {
    // The block must end before the call below, which takes the details lock; in between, the id
    // can have its new client beside old details or none.
    auto guard = co_await state.k8s_clients->mutex.lock();
    state.k8s_clients->value.insert_or_assign(cluster_id, std::move(client));
  }
  co_await record_k8s_cluster_details(state, cluster_id, std::move(details));
}

asio::awaitable<void> forget_k8s_cluster(const AppState& state, const std::string& cluster_id) {
  {
    auto guard = co_await state.k8s_clients->mutex.lock();
    state.k8s_clients->value.erase(cluster_id);
  }
  auto guard = co_await state.k8s_cluster_details->mutex.lock();
  state.k8s_cluster_details->value.erase(cluster_id);
}

asio::awaitable<void> close_k8s_terminal_session(const AppState& state, const std::string& session_id) {
  {
    auto guard = co_await state.k8s_terminal_inputs->mutex.lock();
    state.k8s_terminal_inputs->value.erase(session_id);
  }
  {
    auto guard = co_await state.k8s_terminal_resizers->mutex.lock();
    state.k8s_terminal_resizers->value.erase(session_id);
  }
  {
    auto guard = co_await state.k8s_terminal_pods->mutex.lock();
    state.k8s_terminal_pods->value.erase(session_id);
  }
  // The key must match the one the stream was registered under: the same scope text and session
  // id.
  co_await state.stream_registry->cancel_stream(streams::build_stream_key("k8s-terminal", session_id));
}

asio::awaitable<LocalDomainGuard> local_domain_state_read(const AppState& state) {
  core::async::LockGuard lock = co_await state.local_domain_lock->lock();
  // Both pointers are read once the lock is held, and the lock moves into the guard, so it
  // outlives this coroutine.
  co_return LocalDomainGuard{state.local_domain_registry, state.local_domain_proxy, std::move(lock)};
}

asio::awaitable<LocalDomainGuard> local_domain_registry_handle(const AppState& state) {
  return local_domain_state_read(state);
}

asio::awaitable<void> refresh_local_domain_proxy(std::vector<core::local_domain::LocalDomain> records,
                                                 LocalDomainGuard guard) {
  // The registry is filled first because the proxy start works from it; an empty list makes that
  // start stop the proxy.
  co_await guard.registry->replace_all(std::move(records));
  co_await local_domain_proxy::start_local_domain_proxy(*guard.proxy, guard.registry);
  guard.lock.release();
}

}  // namespace tidewharf::gui::state
