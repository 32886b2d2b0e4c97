#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/hub/client.hpp"
#include "core/rpc/context.hpp"

namespace tidewharf::daemon::adapters {

// The Docker Hub endpoint of this daemon: TIDEWHARF_HUB_BASE_URL when it is
// set to UTF-8 text (even empty), else the public API.
inline constexpr const char* kHubBaseUrlEnv = "TIDEWHARF_HUB_BASE_URL";

// A new client for one call.
core::hub::HubClient daemon_hub_client();

// The Docker Hub lookups, each on a client of its own; a HubError is
// answered as its semantic error.
boost::asio::awaitable<nlohmann::json> dispatch_hub(core::rpc::HubRpcRequest request);

}  // namespace tidewharf::daemon::adapters
