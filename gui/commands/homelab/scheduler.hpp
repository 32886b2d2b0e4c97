#pragma once

// The scheduled-task commands of the front-end. The tasks, their runs and
// the worker live in the daemon; each command forwards one call
// (homelab_forward.hpp) and checks nothing of a task itself.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::scheduler_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_scheduler_tasks(const CommandContext& ctx, Invocation& inv);
// {"input"}: the task read as UpsertSchedulerTaskInput and written again.
Answer upsert_scheduler_task(const CommandContext& ctx, Invocation& inv);
// {"taskId", "enabled"}, read in that order.
Answer set_scheduler_task_enabled(const CommandContext& ctx, Invocation& inv);
// {"taskId"}; null once the daemon's run id has been read.
Answer run_scheduler_task_now(const CommandContext& ctx, Invocation& inv);
// {"taskId"}; the daemon's default number of runs.
Answer list_scheduler_task_runs(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::scheduler_wrappers
