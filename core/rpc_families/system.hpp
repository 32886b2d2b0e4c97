#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc_families {

// The system family through the core system handler: information, disk
// usage and pruning on the host's engine; the ping without a host.
boost::asio::awaitable<nlohmann::json> dispatch_system(std::optional<core::rpc::HostTarget> target,
                                                       core::rpc::SystemRpcRequest request);

}  // namespace tidewharf::core::rpc_families
