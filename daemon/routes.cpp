/*
 * Builds the handlers that answer certain catalogue routes in place of the plain call handler.
 * daemon_route_overrides makes one backend context, shares it among the removal, terminal and
 * stream handlers, and fills a table keyed by method. A removal runs through the ordinary call
 * handler and only its successful answer is changed; a stream request is packed into a
 * StreamRequest and handed to serve_stream_endpoint.
 */
#include "daemon/routes.hpp"

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/catalogue.hpp"
#include "core/rpc/host_header.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/request_rules.hpp"
#include "daemon/backend_context.hpp"
#include "daemon/context.hpp"
#include "daemon/rpc_server.hpp"
#include "daemon/stream_endpoint.hpp"
#include "daemon/terminal_route.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace rpc = core::rpc;

// The call as every call route runs it, but a removal that succeeded answers
// 204 without a body.
rpc::RouteHandler remove_container_route(rpc::CallHandler call) {
  // The captured call lives in the closure, not in the coroutine's frame, so the stored handler
  // must outlive every request it is still answering.
  return [call = std::move(call)](const rpc::HttpRequest& request,
                                  const rpc::RpcRouteEntry& entry) -> asio::awaitable<rpc::HttpResponse> {
    rpc::RpcDispatchOutcome outcome = co_await call(rpc::rpc_call_request(request, std::string(entry.rpc), &entry));
    // Only a Json outcome counts as success, and its value is dropped. Other outcomes keep their
    // usual response, and an exception from the call passes straight through.
    if (outcome.kind == rpc::RpcDispatchOutcome::Kind::Json) co_return rpc::HttpResponse::empty(204);
    co_return rpc::rpc_outcome_response(std::move(outcome));
  };
}

// The body is read before the stream's own activity is taken; from then on
// the activity is the stream's, held by its body while it is open.
rpc::RouteHandler stream_route(DaemonContext daemon, std::shared_ptr<rpc::BackendExecutionContext> backend) {
  return [daemon = std::move(daemon), backend = std::move(backend)](
             const rpc::HttpRequest& request, const rpc::RpcRouteEntry& entry) -> asio::awaitable<rpc::HttpResponse> {
    nlohmann::json body = rpc::extract_json_body(request.header("Content-Type"), request.body);
    // Braced members are initialised in order, so the host header is read before
    // track_request_activity() runs.
    StreamRequest stream{.daemon = daemon,
                         .backend = backend,
                         .method = std::string(entry.rpc),
                         .host = rpc::read_host_header(request.header(rpc::host_header_name)),
                         .body = std::move(body),
                         .activity = core::backend_host::track_request_activity()};
    rpc::HttpResponse response = co_await serve_stream_endpoint(std::move(stream));
    co_return response;
  };
}

}  // namespace

rpc::OverrideTable daemon_route_overrides(const DaemonContext& context) {
  auto backend = make_daemon_backend_context(context);
  rpc::OverrideTable table;
  table.emplace(rpc::RpcMethod::remove_container,
                rpc::RouteOverride{.methods = {"POST"}, .handler = remove_container_route(daemon_call_handler(backend))});
  table.emplace(rpc::RpcMethod::open_terminal_session,
                rpc::RouteOverride{.methods = {"GET"}, .handler = session_route(backend)});
  // One handler serves all streaming methods: it learns which one to run from the route entry
  // passed with each request.
  const auto streamed = stream_route(context, backend);
  for (const rpc::RpcRouteEntry& entry : rpc::list_rpc_descriptors()) {
    if (entry.streaming) table.emplace(entry.method, rpc::RouteOverride{.methods = {"POST"}, .handler = streamed});
  }
  return table;
}

}  // namespace tidewharf::daemon
