#include "daemon/rpc_server.hpp"

#include "core/rpc/catalogue.hpp"
#include "core/rpc/dispatch.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/schema_documents.hpp"
#include "core/rpc/server_task.hpp"
#include "daemon/backend_context.hpp"
#include "daemon/context.hpp"
#include "daemon/discovery.hpp"
#include "daemon/routes.hpp"
#include "platform/version.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;

namespace {

// A core error reaches the daemon's clients as its typed envelope: the wire
// code ("docker_error", "not_found", ...) with the status and the text its
// plain form has (400 "bad request: ..." for an invalid parameter, 500 and
// the core text otherwise), so a client can tell the failures apart by code
// instead of by wording.
core::rpc::LocalApiError typed_core_error(const core::rpc::RpcDispatchError& e) {
  const core::rpc::LocalApiError plain = core::rpc::LocalApiError::from_dispatch_error(e);
  return core::rpc::LocalApiError::semantic(plain.http_status(), *e.core_code(), plain.what());
}

}  // namespace

core::rpc::RouterState daemon_router_state(const DaemonContext& context) {
  return {.token = context.token(),
          .started_at = context.started_at(),
          .gui_version = platform::tidewharf_version(),
          .server_version = platform::tidewharf_version(),
          .server_kind = "daemon"};
}

ServerFactory make_rpc_server_factory(RpcServing serving) {
  auto shared = std::make_shared<const RpcServing>(std::move(serving));
  return [shared](BoundListener listener, const DaemonContext& context) -> ServerBody {
    core::rpc::RouterConfig config{
        .state = daemon_router_state(context),
        .call = shared->make_call_handler ? shared->make_call_handler(context) : core::rpc::CallHandler{},
        .routes = shared->routes,
        .overrides = shared->make_overrides ? shared->make_overrides(context) : core::rpc::OverrideTable{},
        .schema = shared->schema,
        .call_catalogue_routes = true,
    };
    if (!config.call) {
      config.call = [](core::rpc::RpcCallRequest) -> asio::awaitable<core::rpc::RpcDispatchOutcome> {
        co_return core::rpc::RpcDispatchOutcome::not_found();
      };
    }
    return core::backend_host::router_server_body(std::move(listener),
                                                  core::rpc::build_backend_router(std::move(config)));
  };
}

core::rpc::CallHandler daemon_call_handler(std::shared_ptr<core::rpc::BackendExecutionContext> context) {
  return [context](core::rpc::RpcCallRequest call) -> asio::awaitable<core::rpc::RpcDispatchOutcome> {
    // The body is read before the name is looked up, so an unknown name
    // with a body that is not JSON is refused for its body. The reader
    // bounds the nesting depth: a hostile body cannot exhaust the stack.
    nlohmann::json body = core::rpc::extract_json_body(call.content_type, call.body);
    auto descriptor = core::rpc::take_rpc_descriptor(call.rpc);
    if (!descriptor) co_return core::rpc::RpcDispatchOutcome::not_found();
    const core::rpc::RpcMethod method = descriptor->method;
    std::optional<core::rpc::LocalApiError> typed;
    try {
      core::rpc::RpcDispatchOutcome outcome =
          co_await core::rpc::dispatch_backend_rpc(context, std::move(*descriptor), method, std::move(call.host),
                                                   std::move(body));
      co_return outcome;
    } catch (const core::rpc::RpcDispatchError& e) {
      if (!e.core_code()) throw;
      typed = typed_core_error(e);
    }
    throw *typed;
  };
}

RpcServing daemon_rpc_serving() {
  return {.routes = core::rpc::list_rpc_descriptors(),
          .make_call_handler =
              [](const DaemonContext& context) { return daemon_call_handler(make_daemon_backend_context(context)); },
          .make_overrides = [](const DaemonContext& context) { return daemon_route_overrides(context); },
          .schema = catalogue_schema_source()};
}

}  // namespace tidewharf::daemon
