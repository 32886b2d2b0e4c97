#pragma once

// The accessors of the tunnel manager, the cluster clients, the pod
// terminal tables and the local-domain section. Each takes only its own
// section's locks and hands out copies, except the local-domain guard, which
// its holder keeps for the whole of its change.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::state {

// Throws CommandError Other "Tunnel manager is not initialized".
boost::asio::awaitable<TunnelManager> tunnel_manager(const AppState& state);
// The manager when the state holds one.
boost::asio::awaitable<std::optional<TunnelManager>> tunnel_manager_if_set(const AppState& state);
// Throws CommandError ClusterNotFound carrying the id as given.
boost::asio::awaitable<KubeClient> k8s_client_for_cluster(const AppState& state, const std::string& cluster_id);
// Drops the session's writer, size sender and pod name, then stops its
// output stream. Missing entries are passed over.
boost::asio::awaitable<void> close_k8s_terminal_session(const AppState& state, const std::string& session_id);

// The right to change the local-domain section, held while the guard lives.
boost::asio::awaitable<core::async::LockGuard> local_domain_state_read(const AppState& state);

struct LocalDomainGuard {
  SharedLocked<std::unordered_map<std::string, LocalDomainRoute>>* registry;
  LocalDomainProxyState* proxy_state;
  core::async::LockGuard lock;
};
boost::asio::awaitable<LocalDomainGuard> local_domain_registry_handle(const AppState& state);

// Brings the proxy in line with the new set of routes. Until the proxy
// itself lands, the proxy step only records that the registry has routes.
using LocalDomainProxyStart = std::function<boost::asio::awaitable<void>(
    LocalDomainProxyState&, std::shared_ptr<SharedLocked<std::unordered_map<std::string, LocalDomainRoute>>>)>;

// Replaces the registry's whole content (a later route of the same domain
// wins), starts the proxy step, and releases the guard.
boost::asio::awaitable<void> refresh_local_domain_proxy(const AppState& state, std::vector<LocalDomainRoute> routes,
                                                        LocalDomainGuard guard, const LocalDomainProxyStart& start);

}  // namespace tidewharf::gui::state
