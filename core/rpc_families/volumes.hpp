#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc_families {

// The volume family on the host's engine, through the core volume handler.
boost::asio::awaitable<nlohmann::json> dispatch_volumes(core::rpc::HostTarget target,
                                                        core::rpc::VolumeRpcRequest request);

}  // namespace tidewharf::core::rpc_families
