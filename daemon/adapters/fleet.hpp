#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/requests/homelab.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// fleet_hosts, fleet_set_host_observed and fleet_cached_snapshots, each one
// job of the database worker. An unknown host is 404 "host_not_found",
// switching "LOCALHOST" off 400 "fleet_localhost_always_observed"; every
// other failure the general error ("fleet catalog: ...", "fleet projection:
// ...", or the worker's). Throws RpcDispatchError.
boost::asio::awaitable<nlohmann::json> dispatch_fleet(const DaemonContext& daemon, core::rpc::FleetRpcRequest request);

}  // namespace tidewharf::daemon::adapters
