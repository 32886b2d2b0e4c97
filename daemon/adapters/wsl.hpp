#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The managed WSL2 engine's methods on the daemon's runtime: status, start
// and stop; the other four answer an error naming what this daemon lacks.
boost::asio::awaitable<nlohmann::json> dispatch_wsl(const DaemonContext& daemon, core::rpc::WslRpcRequest request);

// Host resolution's two ways to the WSL2 engine: the port of one already
// running (never starts it), and a running engine's port, starting it when
// needed. Failures are HostResolveError Docker "wsl2 daemon: …", or
// EngineStopped for a stopped distro.
void install_wsl_providers(DaemonShared& shared);

}  // namespace tidewharf::daemon::adapters
