#pragma once

// The token layer of the desktop program's own routes, run by the router on
// a request's head: a request without "Bearer <token>" in its first
// Authorization header is answered {"error":"unauthorized"} with 401 before
// any of its body is read, and never reaches the route's handler. Nothing
// is logged for a refusal.

#include <optional>
#include <string_view>

#include "core/rpc/router.hpp"

namespace tidewharf::gui::ipc {

// The refusal, or none when the request may go on to its route.
std::optional<core::rpc::HttpResponse> ipc_auth_middleware(const core::rpc::HttpRequest& head, std::string_view token);

}  // namespace tidewharf::gui::ipc
