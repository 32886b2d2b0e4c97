/*
 * Answers the deployment commands, each reading its arguments from the invocation and acting on
 * one cluster. Listing, reading and restarting hand the whole invocation to shared helpers.
 * Scaling, pausing and resuming build a small JSON patch and pass through patch_deployment_spec,
 * so they differ only in the patch body. The image update and the rollback instead look up the
 * cluster's client first, run one core operation on it and answer null.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/change_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/restart.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_deployments(const CommandContext& ctx, Invocation& inv) {
  // The core function is a template argument, so the shared frame does the argument reading and
  // the answer. This is a plain function returning that awaitable, so ctx and inv must outlive the
  // await.
  return namespaced_list_command<&core::k8s::list_k8s_deployments>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_deployment(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_deployment>(ctx, inv);
}

namespace {

namespace kinds = core::k8s::kinds;

boost::asio::awaitable<std::string> patch_deployment_spec(const CommandContext& ctx,
                                                          NamespacedTarget target,
                                                          nlohmann::json patch) {
  // The target arrives by value, so its three strings can be moved out here; it must not be read
  // after this call.
  auto change = merge_patch_command(ctx, std::move(target.cluster_id), kinds::deployments,
                                    std::move(target.ns), std::move(target.name), std::move(patch));
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> set_paused(const CommandContext& ctx, Invocation& inv,
                                               bool paused) {
  auto target = read_namespaced_target(inv);
  auto change =
      patch_deployment_spec(ctx, std::move(target), core::k8s::build_paused_patch(paused));
  co_return co_await std::move(change);
}

}  // namespace

boost::asio::awaitable<std::string> k8s_scale_deployment(const CommandContext& ctx,
                                                         Invocation& inv) {
  auto target = read_namespaced_target(inv);
  // Read as 32 bits, the width that the replicas patch is built from.
  const auto replicas = required_arg<std::int32_t>(inv.args(), inv.name(), "replicas");
  auto change = patch_deployment_spec(ctx, std::move(target), build_replicas_patch(replicas));
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_pause_deployment(const CommandContext& ctx,
                                                         Invocation& inv) {
  auto change = set_paused(ctx, inv, true);
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_resume_deployment(const CommandContext& ctx,
                                                          Invocation& inv) {
  auto change = set_paused(ctx, inv, false);
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_restart_deployment(const CommandContext& ctx,
                                                           Invocation& inv) {
  return restart_workload_command(ctx, inv, "deployments");
}

boost::asio::awaitable<std::string> k8s_update_deployment_container_image(const CommandContext& ctx,
                                                                          Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto container = required_arg<std::string>(inv.args(), inv.name(), "containerName");
  auto image = required_arg<std::string>(inv.args(), inv.name(), "image");
  // The cluster id is used before the namespace and name are moved out of the same target below.
  auto client = co_await frame_client(ctx, target.cluster_id);
  co_await run_core_op(core::k8s::update_k8s_deployment_container_image(
      std::move(client), std::move(target.ns), std::move(target.name), std::move(container),
      std::move(image)));
  co_return kNullAnswer;
}

boost::asio::awaitable<std::string> k8s_rollback_deployment(const CommandContext& ctx,
                                                            Invocation& inv) {
  auto target = read_namespaced_target(inv);
  // No range check here: 0 and -1 pass through and are refused by the core operation with
  // "revision must be greater than zero".
  const auto revision = required_arg<std::int64_t>(inv.args(), inv.name(), "revision");
  // The client lookup comes before the core's check of the revision, so an unknown cluster with
  // revision 0 is answered as ClusterNotFound.
  auto client = co_await frame_client(ctx, target.cluster_id);
  co_await run_core_op(core::k8s::rollback_k8s_deployment(std::move(client), std::move(target.ns),
                                                          std::move(target.name), revision));
  co_return kNullAnswer;
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
