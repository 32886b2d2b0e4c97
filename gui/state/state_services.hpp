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
// A copy of the client connected under the id (exact text), taken under
// the client table's lock and handed out after it is released, so no lock
// is held while the caller talks to the cluster. Throws CommandError
// ClusterNotFound carrying the id as given; nothing is sent anywhere.
boost::asio::awaitable<KubeClient> k8s_client_for_cluster(const AppState& state, const std::string& cluster_id);
// The context and kubeconfig file the cluster was connected with (or, for
// a k3d cluster created here, its context), copied out under the details
// table's lock; none when the id has no entry.
boost::asio::awaitable<std::optional<K8sClusterDetails>> k8s_cluster_details_for(const AppState& state,
                                                                                 const std::string& cluster_id);
// Registers a connected cluster: the client into the client table (an
// earlier client of the id is released), then the details into the details
// table, each lock taken alone.
boost::asio::awaitable<void> register_k8s_cluster(const AppState& state, const std::string& cluster_id,
                                                  KubeClient client, K8sClusterDetails details);
// Stores only the details (a k3d cluster created here, not yet connected),
// replacing an earlier entry of the id.
boost::asio::awaitable<void> record_k8s_cluster_details(const AppState& state, const std::string& cluster_id,
                                                        K8sClusterDetails details);
// Forgets the id in both tables, the client table first; absent entries are
// passed over.
boost::asio::awaitable<void> forget_k8s_cluster(const AppState& state, const std::string& cluster_id);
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
