#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::daemon::adapters {

// The container family on the host's engine: listing, inspection and the
// lifecycle methods through the core container handler. Creation, commit,
// logs and the backup checks answer that the daemon lacks them.
boost::asio::awaitable<nlohmann::json> dispatch_containers(core::rpc::HostTarget target,
                                                           core::rpc::ContainerRpcRequest request);

}  // namespace tidewharf::daemon::adapters
