#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The unary tunnel methods on the daemon's own tunnel manager: the tool's
// status, a container's targets, the live tunnels, and closing them. The
// host is there for every method but the status and the all-hosts list.
boost::asio::awaitable<nlohmann::json> dispatch_tunnels(const DaemonContext& daemon,
                                                        std::optional<core::rpc::HostTarget> target,
                                                        core::rpc::TunnelRpcRequest request);

}  // namespace tidewharf::daemon::adapters
