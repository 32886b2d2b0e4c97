#pragma once

// The volume commands of the front-end, over the engine of the current
// connection. Each reads its arguments from the invocation and answers
// with the result's JSON text.

#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

// The listed volumes, each given the UsageData the engine's /system/df
// report has for its name; order and count as listed.
nlohmann::json merge_volume_usage(nlohmann::json volumes, const nlohmann::json& disk_usage);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::volume_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_volumes(const CommandContext& ctx, Invocation& inv);
Answer inspect_volume(const CommandContext& ctx, Invocation& inv);
Answer create_volume(const CommandContext& ctx, Invocation& inv);
Answer remove_volume(const CommandContext& ctx, Invocation& inv);
Answer prune_volumes(const CommandContext& ctx, Invocation& inv);
Answer reserve_volume_create(const CommandContext& ctx, Invocation& inv);
Answer ack_volume_create_reserve(const CommandContext& ctx, Invocation& inv);
Answer cancel_volume_create(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::volume_wrappers
