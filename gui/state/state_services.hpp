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
