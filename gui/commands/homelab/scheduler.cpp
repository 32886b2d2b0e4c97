#include "gui/commands/homelab/scheduler.hpp"

#include "gui/commands/args.hpp"
#include "gui/commands/homelab/homelab_forward.hpp"

namespace tidewharf::gui::commands::scheduler_wrappers {

namespace routes = homelab_routes;

Answer list_scheduler_tasks(const CommandContext& ctx, Invocation&) {
  ipc::ListSchedulerTasksParams none;
  co_return co_await forward_homelab(ctx.state, routes::list_scheduler_tasks, none);
}

Answer upsert_scheduler_task(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<ipc::UpsertSchedulerTaskInput>(ctx.state, routes::upsert_scheduler_task,
                                                                      inv.args(), "input");
}

Answer set_scheduler_task_enabled(const CommandContext& ctx, Invocation& inv) {
  constexpr auto route = routes::set_scheduler_task_enabled;
  ipc::SetSchedulerTaskEnabledParams params;
  params.task_id = required_arg<std::string>(inv.args(), route.command, "taskId");
  params.enabled = required_arg<bool>(inv.args(), route.command, "enabled");
  co_return co_await forward_homelab(ctx.state, route, std::move(params));
}

Answer run_scheduler_task_now(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<std::string>(ctx.state, routes::run_scheduler_task_now, inv.args(), "taskId");
}

Answer list_scheduler_task_runs(const CommandContext& ctx, Invocation& inv) {
  constexpr auto route = routes::list_scheduler_task_runs;
  // No limit: the daemon's default number of runs.
  ipc::ListSchedulerTaskRunsParams params{required_arg<std::string>(inv.args(), route.command, "taskId"), std::nullopt};
  co_return co_await forward_homelab(ctx.state, route, std::move(params));
}

}  // namespace tidewharf::gui::commands::scheduler_wrappers
