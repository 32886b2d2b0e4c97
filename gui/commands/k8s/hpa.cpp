#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/view_ops.hpp"
#include "core/k8s/change_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_hpas(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_hpas>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_update_hpa_replicas(const CommandContext& ctx,
                                                            Invocation& inv) {
  auto target = read_namespaced_target(inv);
  const auto min_replicas = required_arg<std::int32_t>(inv.args(), inv.name(), "minReplicas");
  const auto max_replicas = required_arg<std::int32_t>(inv.args(), inv.name(), "maxReplicas");
  auto client = co_await frame_client(ctx, target.cluster_id);
  co_await run_core_op(core::k8s::update_k8s_hpa_replicas(
      std::move(client), std::move(target.ns), std::move(target.name), min_replicas, max_replicas));
  co_return kNullAnswer;
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
