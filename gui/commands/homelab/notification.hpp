#pragma once

// The notification-channel commands of the front-end. The channels and
// their secrets belong to the daemon: each command forwards one call
// (homelab_forward.hpp), and channels come back only with the redacted
// address. A channel's URL may carry a token: it is passed on unchanged and
// never logged, stored or echoed here.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

// The daemon's built-in channel, whose test the desktop program raises
// itself, and that test's event and texts.
inline constexpr std::string_view kSystemChannelId = "system-default";
inline constexpr std::string_view kSystemNotificationEvent = "homelab:system-notification";
inline constexpr std::string_view kTestNotificationTitle = "Tidewharf test";
inline constexpr std::string_view kTestNotificationBody = "Homelab notifications are working";

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::notification_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_notification_channels(const CommandContext& ctx, Invocation& inv);
// {"input"}: {name, url, enabled (true when absent)}, sent confirmed.
Answer create_notification_channel(const CommandContext& ctx, Invocation& inv);
// {"input"}: {id, name, url, enabled (true when absent)}, sent confirmed.
Answer update_notification_channel(const CommandContext& ctx, Invocation& inv);
// {"channelId"}, sent confirmed; null.
Answer delete_notification_channel(const CommandContext& ctx, Invocation& inv);
// {"channelId"}: "system-default" exactly raises the test event to every
// window without the daemon (a shell that refuses it: CommandError
// ShellError); any other id is forwarded. Null.
Answer send_test_notification(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::notification_wrappers
