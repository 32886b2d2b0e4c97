#pragma once

// The token layer of the desktop program's own routes: a request without
// "Bearer <token>" in its first Authorization header is answered
// {"error":"unauthorized"} with 401 and never reaches the route's handler,
// which would otherwise read its body. Nothing is logged for a refusal.

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/rpc/router.hpp"

namespace tidewharf::gui::ipc {

using RouteRest = std::function<boost::asio::awaitable<core::rpc::HttpResponse>(const core::rpc::HttpRequest&)>;

boost::asio::awaitable<core::rpc::HttpResponse> ipc_auth_middleware(const core::rpc::HttpRequest& request,
                                                                    std::string_view token, const RouteRest& rest);

}  // namespace tidewharf::gui::ipc
