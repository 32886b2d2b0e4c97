#include "gui/commands/homelab/notification.hpp"

#include "gui/commands/args.hpp"
#include "gui/commands/homelab/homelab_forward.hpp"
#include "gui/shell/window.hpp"
#include "ipc_types/system_notification.hpp"

namespace tidewharf::gui::commands::notification_wrappers {

namespace routes = homelab_routes;
using core::error::CommandError;

Answer list_notification_channels(const CommandContext& ctx, Invocation&) {
  ipc::ListNotificationChannelsParams none;
  co_return co_await forward_homelab(ctx.state, routes::list_notification_channels, none);
}

Answer create_notification_channel(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<ipc::CreateNotificationChannelParams>(
      ctx.state, routes::create_notification_channel, inv.args(), "input");
}

Answer update_notification_channel(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<ipc::UpdateNotificationChannelParams>(
      ctx.state, routes::update_notification_channel, inv.args(), "input");
}

Answer delete_notification_channel(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<std::string>(ctx.state, routes::delete_notification_channel, inv.args(),
                                                      "channelId");
}

Answer send_test_notification(const CommandContext& ctx, Invocation& inv) {
  constexpr auto route = routes::send_test_notification;
  ipc::SendTestNotificationParams params{required_arg<std::string>(inv.args(), route.command, "channelId")};
  if (params.channel_id != kSystemChannelId) co_return co_await forward_homelab(ctx.state, route, std::move(params));
  const ipc::SystemNotificationRequest test{std::string(kTestNotificationTitle), std::string(kTestNotificationBody)};
  try {
    ctx.app->emit_all(kSystemNotificationEvent, json::to_text(test));
  } catch (const shell::ShellError& e) {
    throw CommandError(CommandError::Kind::ShellError, e.what());
  }
  co_return "null";
}

}  // namespace tidewharf::gui::commands::notification_wrappers
