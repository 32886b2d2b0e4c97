#pragma once

// The handlers behind the desktop program's router, one maker per kind of
// route; each handler works on its own copy of the context.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/request_body.hpp"
#include "core/rpc/router.hpp"
#include "gui/ipc/context.hpp"
#include "ipc_types/confirm_body.hpp"

namespace tidewharf::gui::ipc {

// A plain call of a named method: unknown names an empty 404, daemon-only
// methods the Semantic 404 "rpc_not_available_in_gui_process", everything
// else the dispatcher's. Throws RpcDispatchError.
boost::asio::awaitable<core::rpc::RpcDispatchOutcome> call_rpc_by_name(const GuiExecutionContext& context,
                                                                       std::string name,
                                                                       std::optional<std::string> host,
                                                                       nlohmann::json body);

// The call route and the plain catalogue routes: the body as one JSON value
// first (415, 400), then call_rpc_by_name.
core::rpc::CallHandler gui_call_handler(GuiExecutionContext context);

// The body of a route of its own: the whole ConfirmBody read from the text
// in one pass, so a `params` or `confirm` given twice is refused (422) as a
// bare parameter object or a missing member are, never taken at its last
// value; 415 and 400 for a body not declared as JSON or not JSON.
template <class P>
tidewharf::ipc::ConfirmBody<P> read_route_confirm_body(const core::rpc::HttpRequest& request) {
  return core::rpc::extract_json_text(request.header("Content-Type"), request.body,
                                      tidewharf::ipc::read_confirm_body_with_path<P>);
}

// The removal reads its typed body, then runs as a call.
core::rpc::RouteHandler remove_container_handler(GuiExecutionContext context);

// The five image and container streams and the engine events.
core::rpc::RouteHandler pull_image_handler(GuiExecutionContext context);
core::rpc::RouteHandler push_image_handler(GuiExecutionContext context);
core::rpc::RouteHandler build_image_handler(GuiExecutionContext context);
core::rpc::RouteHandler follow_logs_handler(GuiExecutionContext context);
core::rpc::RouteHandler follow_stats_handler(GuiExecutionContext context);
core::rpc::RouteHandler monitor_events_handler(GuiExecutionContext context);

// The compose pull, with the host's engine asked for its kind first and the
// project's files found from the request, its containers' labels or the
// stack under the data folder.
core::rpc::RouteHandler compose_pull_handler(GuiExecutionContext context);

// The WSL2 engine's set-up stream.
core::rpc::RouteHandler wsl_setup_handler(GuiExecutionContext context);

// POST /v1/gui/system-notification behind its own token layer.
core::rpc::OwnRoute system_notification_route(GuiExecutionContext context);

}  // namespace tidewharf::gui::ipc
