#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/rpc/context.hpp"
#include "core/rpc/router.hpp"
#include "core/rpc/schema_documents.hpp"
#include "daemon/backend_server.hpp"

namespace tidewharf::daemon {

class DaemonContext;

// What the daemon's router serves: the catalogue's routes, the handler of
// the calls (made once per server start, from the daemon's context), the
// handlers that answer individual catalogue routes themselves, and the
// schema documents.
struct RpcServing {
  std::vector<core::rpc::RpcRouteEntry> routes;
  std::function<core::rpc::CallHandler(const DaemonContext&)> make_call_handler;
  std::function<core::rpc::OverrideTable(const DaemonContext&)> make_overrides;
  core::rpc::SchemaSource schema;
};

// The router state of the daemon: its token, start time and identity.
core::rpc::RouterState daemon_router_state(const DaemonContext& context);

// The daemon's HTTP server: the router over `serving`, on the listener,
// until the shutdown signal. Building the router happens here, so a
// catalogue defect fails the start.
ServerFactory make_rpc_server_factory(RpcServing serving);

using core::rpc::catalogue_schema_source;

// The daemon's call route: a body that is not declared as JSON or is not one
// JSON value is refused in plain text (415, 400), then an unknown method
// name is an empty 404; everything else is the dispatcher's, a core error
// answered as its typed envelope with its wire code.
core::rpc::CallHandler daemon_call_handler(std::shared_ptr<core::rpc::BackendExecutionContext> context);

// What the daemon serves.
RpcServing daemon_rpc_serving();

}  // namespace tidewharf::daemon
