#pragma once

// The front-end commands that keep the bookkeeping of apps installed from
// templates: the installed apps, each host's apps data root and its
// confirmation, and the root proposed for a host. They read and write the
// desktop program's database only; no engine or host is contacted.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands::apps_installed_wrappers {

using Answer = boost::asio::awaitable<std::string>;

// Newest install first; every host's unless `hostId` names one.
Answer list_installed_apps(const CommandContext& ctx, Invocation& inv);
// The host's settings, or null when it has none.
Answer get_host_app_settings(const CommandContext& ctx, Invocation& inv);
// Stores the root as given; answers null.
Answer set_host_app_settings(const CommandContext& ctx, Invocation& inv);
// The proposal for the host by the current engine connection's kind.
Answer get_default_data_root(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::apps_installed_wrappers
