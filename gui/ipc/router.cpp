/*
 * Assembles the endpoint's router from one context: handlers that replace the shared ones on
 * chosen catalogue methods, the general call handler for the rest, and the notification route
 * added beside the catalogue. Each maker gets its own copy of the context, and the last one takes
 * the original.
 */
#include "gui/ipc/router.hpp"

#include "core/rpc/catalogue.hpp"
#include "core/rpc/schema_documents.hpp"
#include "gui/ipc/routes.hpp"

namespace tidewharf::gui::ipc {

namespace rpc = core::rpc;

std::shared_ptr<const rpc::Router> build_ipc_router(GuiExecutionContext context) {
  rpc::OverrideTable overrides;
  // Registers a handler for POST alone. emplace keeps the first entry for a method, so a second
  // registration of the same one would be dropped silently.
  const auto own = [&](rpc::RpcMethod method, rpc::RouteHandler handler) {
    overrides.emplace(method, rpc::RouteOverride{.methods = {"POST"}, .handler = std::move(handler)});
  };
  own(rpc::RpcMethod::remove_container, remove_container_handler(context));
  own(rpc::RpcMethod::pull_image, pull_image_handler(context));
  own(rpc::RpcMethod::push_image, push_image_handler(context));
  own(rpc::RpcMethod::build_image, build_image_handler(context));
  own(rpc::RpcMethod::follow_logs, follow_logs_handler(context));
  own(rpc::RpcMethod::follow_stats, follow_stats_handler(context));
  own(rpc::RpcMethod::monitor_events, monitor_events_handler(context));
  own(rpc::RpcMethod::compose_pull, compose_pull_handler(context));
  own(rpc::RpcMethod::wsl_setup, wsl_setup_handler(context));
  // The router copies the entries it is built from.
  const std::vector<rpc::RpcRouteEntry> routes = rpc::list_rpc_descriptors();
  rpc::RouterConfig config{.state = gui_router_state(context),
                           .call = gui_call_handler(context),
                           .routes = routes,
                           .overrides = std::move(overrides),
                           .schema = rpc::catalogue_schema_source(),
                           .call_catalogue_routes = true};
  // Moves the context away, so it has to come after every maker above that copies it.
  config.own_routes.push_back(system_notification_route(std::move(context)));
  return rpc::build_backend_router(std::move(config));
}

}  // namespace tidewharf::gui::ipc
