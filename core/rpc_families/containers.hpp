#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc_families {

// The container family on the host's engine, through the core container
// handler.
boost::asio::awaitable<json::ValueOrText> dispatch_containers(core::rpc::HostTarget target,
                                                              core::rpc::ContainerRpcRequest request);

}  // namespace tidewharf::core::rpc_families
