#pragma once

// The container terminal over a WebSocket: the upgrade request is checked,
// the host resolved and the exec created, started and sized before the
// switch of protocols; then the terminal session runs on the socket.

#include <memory>

#include "core/rpc/context.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/rpc/router.hpp"

namespace tidewharf::daemon {

// The route handler. A request that is no WebSocket upgrade, or whose query
// does not read, is refused in plain text (400) before anything else.
core::rpc::RouteHandler session_route(std::shared_ptr<core::rpc::BackendExecutionContext> backend);

// A failed opening as its answer: a server error whose text starts with
// "container_not_found:" answers 404, "exec_create_failed:" or
// "exec_start_failed:" 500, each as {"error": {"code", "message"}} with the
// rest of the text, trimmed; anything else as every error is answered.
core::rpc::HttpResponse session_error_response(const core::rpc::LocalApiError& error);

}  // namespace tidewharf::daemon
