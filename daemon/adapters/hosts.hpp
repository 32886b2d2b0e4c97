#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/requests/homelab.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The saved-host methods, each one job of the database worker with the
// sealing credential store of the data folder. Invalid input is 400
// "host_invalid_input", an unknown id 404 "host_not_found"; every other
// failure the general error with its text ("host db worker: ..." when the
// worker fails). Throws RpcDispatchError.
boost::asio::awaitable<nlohmann::json> dispatch_hosts(const DaemonContext& daemon, core::rpc::HostRpcRequest request);

}  // namespace tidewharf::daemon::adapters
