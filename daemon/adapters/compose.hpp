#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/compose/rpc_call.hpp"
#include "core/rpc/context.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The compose command line of a request host as the daemon runs it: on this
// machine, with the engine's kind asked of the engine, and the stacks under
// the daemon's data folder.
core::compose::ComposeRpcHost compose_rpc_host(const DaemonContext& daemon, core::rpc::HostTarget target);

// The seven unary compose methods on the request host.
boost::asio::awaitable<json::ValueOrText> dispatch_compose(const DaemonContext& daemon, core::rpc::HostTarget target,
                                                           core::rpc::ComposeRpcRequest request);

}  // namespace tidewharf::daemon::adapters
