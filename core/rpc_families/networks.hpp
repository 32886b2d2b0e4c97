#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc_families {

// The network family on the host's engine, through the core network handler.
boost::asio::awaitable<nlohmann::json> dispatch_networks(core::rpc::HostTarget target,
                                                         core::rpc::NetworkRpcRequest request);

}  // namespace tidewharf::core::rpc_families
