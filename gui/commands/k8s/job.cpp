#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/change_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_jobs(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_jobs>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_job(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_job>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_delete_job(const CommandContext& ctx, Invocation& inv) {
  auto target = read_namespaced_target(inv);
  core::k8s::api::DeleteOptions options;
  options.propagation_policy = "Background";
  auto change = delete_command(ctx, std::move(target.cluster_id), core::k8s::kinds::jobs,
                               std::move(target.ns), std::move(target.name), std::move(options));
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_rerun_job(const CommandContext& ctx, Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto client = co_await frame_client(ctx, target.cluster_id);
  const std::string created = co_await run_core_op(
      core::k8s::rerun_k8s_job(std::move(client), std::move(target.ns), std::move(target.name)));
  co_return written_answer(created);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
