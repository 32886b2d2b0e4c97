/*
 * Looks up the client for a cluster id in the shared state, and refuses a Service whose selector
 * is absent.
 */
#include "gui/commands/k8s/frame.hpp"

#include "core/error/command_error.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::gui::commands::k8s {

boost::asio::awaitable<state::KubeClient> frame_client(const CommandContext& ctx, const std::string& cluster_id) {
  co_return co_await state::k8s_client_for_cluster(ctx.state, cluster_id);
}

core::k8s::StringMap require_service_selector(const std::optional<core::k8s::StringMap>& selector) {
  // An empty map that is present passes, and the caller gets it back unchanged.
  if (!selector) {
    throw core::error::CommandError(core::error::CommandError::Kind::PortForwardFailed,
                                    "Service without selector does not support port forwarding");
  }
  return *selector;
}

}  // namespace tidewharf::gui::commands::k8s
