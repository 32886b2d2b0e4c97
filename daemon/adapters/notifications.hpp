#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/requests/homelab.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The notification-channel methods on the database worker, with the secret
// store of the data folder; notification_send_test delivers "Tidewharf
// test" / "Homelab notifications are working". Throws RpcDispatchError.
boost::asio::awaitable<nlohmann::json> dispatch_notifications(const DaemonContext& daemon,
                                                              core::rpc::NotificationRpcRequest request);

}  // namespace tidewharf::daemon::adapters
