#pragma once

// The network commands of the front-end, over the engine of the current
// connection. Each reads its arguments from the invocation and answers
// with the result's JSON text.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::network_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_networks(const CommandContext& ctx, Invocation& inv);
Answer inspect_network(const CommandContext& ctx, Invocation& inv);
Answer create_network(const CommandContext& ctx, Invocation& inv);
Answer remove_network(const CommandContext& ctx, Invocation& inv);
Answer connect_container_to_network(const CommandContext& ctx, Invocation& inv);
Answer disconnect_container_from_network(const CommandContext& ctx, Invocation& inv);
Answer reserve_network_create(const CommandContext& ctx, Invocation& inv);
Answer ack_network_create_reserve(const CommandContext& ctx, Invocation& inv);
Answer cancel_network_create(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::network_wrappers
