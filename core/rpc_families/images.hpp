#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc_families {

// The image family on the host's engine, through the core image handler.
boost::asio::awaitable<nlohmann::json> dispatch_images(core::rpc::HostTarget target,
                                                       core::rpc::ImageRpcRequest request);

}  // namespace tidewharf::core::rpc_families
