/*
 * Takes a front-end call, decides whether it is a plug-in call, checks it against the permission
 * authority and starts it as a logged task. The task owns the context, invocation, call and scope,
 * while the plug-in services are only referenced and must outlive it. Refusals are answered before
 * the function returns; admitted calls are answered through answer_with once the dispatched
 * command ends.
 */
#include "gui/commands/plugin_invoke.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/async/spawn.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/context/command_check.hpp"
#include "gui/plugins/dispatch.hpp"

namespace tidewharf::gui::commands {

namespace {

namespace asio = boost::asio;

asio::awaitable<std::string> plugin_result(const CommandContext& ctx, const Invocation& invocation,
                                           const context::PluginCall& call, plugins::ScopeLists scope,
                                           plugins::PluginServices& services) {
  // Only the calls that report as they go carry a channel.
  std::shared_ptr<shell::FrontendChannel> channel;
  if (invocation.args().is_object() && invocation.args().contains("onEvent")) channel = invocation.channel("onEvent");
  // This context sits in the coroutine's frame, so it outlives the dispatched command, which is
  // awaited below. The channel is null when the arguments have no "onEvent".
  plugins::PluginCallContext plugin_ctx{*ctx.app, services, std::move(scope), std::move(channel)};
  auto run = plugins::dispatch_plugin(call.module, call.command, invocation.args(), plugin_ctx);
  co_return (co_await std::move(run)).dump();
}

// The context, the invocation and the call are the task's own, so the
// command's references stay good for its whole run.
asio::awaitable<void> run_plugin_call(CommandContext ctx, Invocation invocation, context::PluginCall call,
                                      plugins::ScopeLists scope, plugins::PluginServices& services) {
  co_await answer_with(invocation, plugin_result(ctx, invocation, call, std::move(scope), services));
}

}  // namespace

bool invoke_plugin_call(const CommandContext& ctx, const PluginCallHost& host, Invocation&& invocation) {
  // On false the invocation has not been moved from, so the caller can still pass it on.
  if (!context::is_plugin_call(invocation.name())) return false;
  std::optional<context::PluginCall> call;
  try {
    call = context::check_plugin_call(host.authority, invocation.name(), invocation.window_label());
  } catch (const context::PluginCallRefused& refused) {
    // The rejection must be JSON text, so the message is dumped as a quoted string with its inner
    // quotes escaped.
    invocation.reject(nlohmann::json(refused.what()).dump());
    return true;
  }
  plugins::ScopeLists scope = context::plugin_call_scope(host.authority, *call);
  // The name is copied before the invocation is moved into the task below.
  const std::string task = "plugin call " + invocation.name();
  core::async::spawn_logged(ctx.executor,
                            run_plugin_call(ctx, std::move(invocation), std::move(*call), std::move(scope), host.services),
                            task);
  return true;
}

}  // namespace tidewharf::gui::commands
