#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/requests/homelab.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The alert-rule and alert-event methods, each one job of the database
// worker; alert errors answer through their own codes, a worker that cannot
// take the job "db.call failed: ...". Throws RpcDispatchError.
boost::asio::awaitable<nlohmann::json> dispatch_alerts(const DaemonContext& daemon, core::rpc::AlertRpcRequest request);

}  // namespace tidewharf::daemon::adapters
