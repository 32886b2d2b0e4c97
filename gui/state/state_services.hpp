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

// The right to change the local-domain section, held while the guard lives,
// with the section's registry and proxy (shared: usable after the release).
struct LocalDomainGuard {
  std::shared_ptr<core::local_domain::LocalDomainRegistry> registry;
  std::shared_ptr<local_domain_proxy::LocalDomainProxy> proxy;
  core::async::LockGuard lock;
};
// One operation under the two names the local-domain code uses.
boost::asio::awaitable<LocalDomainGuard> local_domain_state_read(const AppState& state);
boost::asio::awaitable<LocalDomainGuard> local_domain_registry_handle(const AppState& state);

// Replaces the registry's whole content (a later record of the same name
// wins), runs the proxy start, and releases the guard. Never fails: the
// start's outcome is the proxy's state and the log.
boost::asio::awaitable<void> refresh_local_domain_proxy(std::vector<core::local_domain::LocalDomain> records,
                                                        LocalDomainGuard guard);

}  // namespace tidewharf::gui::state
