#pragma once

// The one Local Domain proxy of the program: its runtime state, the start
// that brings the running server in line with the registry and the
// listener platform, and the bounded graceful stop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/local_domain/records.hpp"
#include "core/local_domain/registry.hpp"
#include "core/rpc/server_task.hpp"
#include "gui/local_domain_listener/platform.hpp"
#include "gui/local_domain_proxy/context.hpp"

namespace tidewharf::gui::local_domain_proxy {

class ShutdownChannel;
struct ServerTask;

struct RunningProxy {
  std::shared_ptr<ShutdownChannel> shutdown;
  std::shared_ptr<ServerTask> task;
  std::shared_ptr<ProxyConnections> connections;
  // What both listeners' connections hold of their descriptors.
  std::shared_ptr<core::rpc::DescriptorBudget> budget;
};

struct ProxyState {
  std::optional<RunningProxy> server;
  std::uint16_t port = 80;
  std::optional<core::local_domain::LocalDomainRuntimeDiagnostic> diagnostic;
  core::local_domain::LocalDomainRuntimeState runtime = core::local_domain::LocalDomainRuntimeState::Idle;
};

struct LockedProxyState {
  core::async::AsyncMutex mutex;
  ProxyState value;
};

// What each connection of the proxy holds of its descriptor budget: its
// own descriptor and its backend connection's (or, before that, the
// engine connection its target's inspect opens: the two are never open at
// once). A download's splice pipe takes two more while there is room.
inline constexpr std::size_t kProxyConnectionDescriptors = 2;

// The proxy's descriptor budget under a limit of `limit` descriptors: a
// quarter of it, at least 16 (eight connections) and at most 4,096 (2,048
// connections, a few hundred KiB of buffers each), so that whatever local
// programs hold on the proxy, the rest of the program keeps three quarters
// of its descriptors.
inline constexpr std::size_t kProxyDescriptorBudgetFloor = 16;
inline constexpr std::size_t kProxyDescriptorBudgetCap = 4096;
std::size_t proxy_descriptor_budget(std::size_t limit);

using AdoptListeners = std::function<std::variant<local_domain_listener::BoundListeners, std::string>(
    local_domain_listener::AcquiredListeners)>;

struct LocalDomainProxy {
  // Stopped, no target source, listening through `platform` once started.
  explicit LocalDomainProxy(std::shared_ptr<local_domain_listener::ListenerPlatform> platform);

  std::shared_ptr<local_domain_listener::ListenerPlatform> platform;
  AdoptListeners adopt;
  // The bound of each head and the number of connections waiting for one,
  // a budget both listeners share; only tests change them.
  core::rpc::ServerBounds bounds;
  // The descriptors both listeners' connections may hold in all; none:
  // proxy_descriptor_budget() of the limit in force when the proxy starts
  // (platform::descriptor_limit()). Only tests set it.
  std::optional<std::size_t> descriptor_budget;
  std::shared_ptr<LockedProxyState> state;
  std::shared_ptr<TargetSourceSlot> target_source;
};

// Never fails: the outcome is the state and the log.
boost::asio::awaitable<void> start_local_domain_proxy(LocalDomainProxy& proxy,
                                                      std::shared_ptr<core::local_domain::LocalDomainRegistry> registry);

// Removes a server task that ended by itself; the state is locked by the caller.
boost::asio::awaitable<void> reap_finished_proxy(ProxyState& state);

// Locks the state and stops.
boost::asio::awaitable<void> shutdown_local_domain_proxy(LocalDomainProxy& proxy);

// The state is locked by the caller: at most three waits of 500 ms.
boost::asio::awaitable<void> stop_local_domain_proxy(const local_domain_listener::ListenerPlatform& platform,
                                                     ProxyState& state);

}  // namespace tidewharf::gui::local_domain_proxy
