#pragma once

// The front-end commands that keep the app catalogue's template sources
// (list, add, update, delete) and list the templates imported from them.
// They edit the desktop program's database only: nothing is fetched.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands {

// The catalogue formats a source may name, compared exactly.
bool is_source_format(std::string_view format);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_sources_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_template_sources(const CommandContext& ctx, Invocation& inv);
Answer add_template_source(const CommandContext& ctx, Invocation& inv);
Answer update_template_source(const CommandContext& ctx, Invocation& inv);
Answer delete_template_source(const CommandContext& ctx, Invocation& inv);
Answer list_source_templates(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::apps_sources_wrappers
