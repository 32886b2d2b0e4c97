/*
 * Runs commands and returns their answers as text: each coroutine hands ctx.state, and where
 * needed the arguments and a channel of the invocation, to the command of the same name, awaits it
 * and dumps the result. The commands:: qualifier matters, because a wrapper's own name hides its
 * command's name in the enclosing namespace. An exception from a command passes on to the awaiting
 * caller.
 */
#include "gui/commands/logs/logs_stats_wrappers.hpp"

#include "gui/commands/logs/logs.hpp"
#include "gui/commands/container/stats.hpp"
#include "gui/commands/engine/system.hpp"
#include "gui/commands/container/top.hpp"

namespace tidewharf::gui::commands::wrappers {

namespace asio = boost::asio;

asio::awaitable<std::string> handle_logs(const CommandContext& ctx, Invocation& inv) {
  // The channel is given up by the move below, so nothing here may use it afterwards.
  auto channel = inv.channel();
  co_return (co_await commands::handle_logs(ctx.state, inv.args(), std::move(channel))).dump();
}
asio::awaitable<std::string> load_more_logs(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::load_more_logs(ctx.state, inv.args())).dump();
}
asio::awaitable<std::string> handle_export_logs(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::handle_export_logs(ctx.state, inv.args())).dump();
}
asio::awaitable<std::string> stats(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  co_return (co_await commands::stats(ctx.state, inv.args(), std::move(channel))).dump();
}
// This command takes no arguments, so the invocation stays unnamed and whatever the caller sent is
// ignored.
asio::awaitable<std::string> docker_info(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::docker_info(ctx.state)).dump();
}
asio::awaitable<std::string> overview_stats(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::overview_stats(ctx.state)).dump();
}
asio::awaitable<std::string> all_containers_stats(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::all_containers_stats(ctx.state)).dump();
}
asio::awaitable<std::string> system_df(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::system_df(ctx.state)).dump();
}
asio::awaitable<std::string> system_prune(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::system_prune(ctx.state, inv.args())).dump();
}
asio::awaitable<std::string> container_top(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::container_top(ctx.state, inv.args())).dump();
}

}  // namespace tidewharf::gui::commands::wrappers
