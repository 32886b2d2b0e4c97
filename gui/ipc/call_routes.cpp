// The plain calls, the removal route and the system notification.

#include "core/rpc/catalogue.hpp"
#include "core/rpc/dispatch.hpp"
#include "core/rpc/host_header.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/request_rules.hpp"
#include "gui/ipc/auth.hpp"
#include "gui/ipc/router.hpp"
#include "gui/ipc/routes.hpp"
#include "ipc_types/confirm_body.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/system_notification.hpp"

namespace tidewharf::gui::ipc {

namespace asio = boost::asio;
namespace rpc = core::rpc;

// Shared by the call route and the removal route. An unknown name comes back as a not_found
// outcome, but a daemon-only one is thrown as a dispatch error, so a caller has to let both ways
// through.
asio::awaitable<rpc::RpcDispatchOutcome> call_rpc_by_name(const GuiExecutionContext& context, std::string name,
                                                          std::optional<std::string> host, nlohmann::json body) {
  std::optional<rpc::RpcDescriptor> descriptor = rpc::take_rpc_descriptor(name);
  if (!descriptor) co_return rpc::RpcDispatchOutcome::not_found();
  if (descriptor->daemon_only) {
    throw rpc::RpcDispatchError::semantic(
        404, "rpc_not_available_in_gui_process",
        "rpc `" + name + "` is daemon-only and cannot be served by the GUI process", std::nullopt);
  }
  // Copied out first because the descriptor is moved in the same call below: arguments are
  // evaluated in no fixed order, so reading the method there could read a moved-from object.
  const rpc::RpcMethod method = descriptor->method;
  rpc::RpcDispatchOutcome outcome =
      co_await rpc::dispatch_backend_rpc(make_gui_backend_context(make_gui_execution_context(context)),
                                         std::move(*descriptor), method, std::move(host), std::move(body));
  co_return outcome;
}

// The context lives in the closure and the coroutine reaches it through the closure, so the
// returned handler must outlive every call it has started.
rpc::CallHandler gui_call_handler(GuiExecutionContext context) {
  return [context = std::move(context)](rpc::RpcCallRequest call) -> asio::awaitable<rpc::RpcDispatchOutcome> {
    // The body is read before the name is looked up: an unknown name with
    // a body that is not JSON is refused for its body.
    nlohmann::json body = rpc::extract_json_body(call.content_type, call.body);
    rpc::RpcDispatchOutcome outcome =
        co_await call_rpc_by_name(context, std::move(call.rpc), std::move(call.host), std::move(body));
    co_return outcome;
  };
}

rpc::RouteHandler remove_container_handler(GuiExecutionContext context) {
  return [context = std::move(context)](const rpc::HttpRequest& request,
                                        const rpc::RpcRouteEntry& entry) -> asio::awaitable<rpc::HttpResponse> {
    // Read straight into the typed record, so a body with `confirm` or `params` given twice is
    // refused before anything is dispatched. The dispatcher then gets JSON rebuilt from this
    // record, not the request's own text.
    const auto typed = read_route_confirm_body<tidewharf::ipc::RemoveContainerParams>(request);
    rpc::RpcDispatchOutcome outcome =
        co_await call_rpc_by_name(context, std::string(entry.rpc), rpc::read_host_header(request.header(rpc::host_header_name)),
                                  json::to_value(typed));
    co_return rpc::rpc_outcome_response(std::move(outcome));
  };
}

rpc::OwnRoute system_notification_route(GuiExecutionContext context) {
  // Taken before the context is moved into the handler, since the guard needs a token of its own.
  const std::string token = context.token;
  auto handler = [context = std::move(context)](const rpc::HttpRequest& request) -> asio::awaitable<rpc::HttpResponse> {
    // Read from the text, so a member given twice is refused.
    using tidewharf::ipc::SystemNotificationRequest;
    // Comes before the check of the application handle, so a malformed body is refused for its
    // body even when there is no application to notify.
    const auto notification =
        rpc::extract_json_record<SystemNotificationRequest>(request.header("Content-Type"), request.body);
    if (!context.app) {
      throw rpc::LocalApiError::semantic(503, "gui_app_handle_unavailable", "GUI app handle is unavailable",
                                         std::nullopt);
    }
    // Keeps the text beyond the catch block, where `e` ends. Whatever standard exception the emit
    // raises is thus answered as a LocalApiError with that text.
    std::optional<std::string> refused;
    try {
      context.app->emit_all(kSystemNotificationEvent, json::to_text(notification));
    } catch (const std::exception& e) {
      refused = e.what();
    }
    if (refused) throw rpc::LocalApiError::other(*refused);
    co_return rpc::HttpResponse::empty(204);
  };
  // The guard is given the request and decides by its headers and the captured token alone.
  return {.path = kSystemNotificationPath,
          .method = "POST",
          .handler = std::move(handler),
          .guard = [token](const rpc::HttpRequest& head) { return ipc_auth_middleware(head, token); }};
}

}  // namespace tidewharf::gui::ipc
