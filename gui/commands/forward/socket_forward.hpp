#pragma once

// socket_forward: makes the engine the front-end chose the desktop
// program's current engine connection and reports how that went on the
// call's channel; unforward: drops what the state keeps for a connection,
// stopping a remote one's forward.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/forward/forward_event.hpp"
#include "ipc_types/forward.hpp"

namespace tidewharf::gui::commands::forward_commands {

// The connection's runtime context, from the engine's "/version" answer
// when it comes within 3 seconds, else from the endpoint text. Never fails.
boost::asio::awaitable<core::host_resolver::RuntimeContext> probe_docker_version(
    const core::engine::EngineClient& engine, std::string endpoint, ipc::RuntimePreference preference);

// The body of socket_forward. Throws CommandError; ShellError when the
// channel refuses an event.
boost::asio::awaitable<void> establish_docker_connection(const CommandContext& ctx, ipc::ForwardType client,
                                                         const ForwardEventSender& events);

// The "remote" branch.
boost::asio::awaitable<void> connect_remote_engine(const CommandContext& ctx, ipc::RemoteClientConfig record,
                                                   const ForwardEventSender& events);

// The body of unforward; never fails.
boost::asio::awaitable<void> drop_docker_connection(const CommandContext& ctx, ipc::ForwardType client);

}  // namespace tidewharf::gui::commands::forward_commands

namespace tidewharf::gui::commands::forward_wrappers {

boost::asio::awaitable<std::string> socket_forward(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> unforward(const CommandContext& ctx, Invocation& invocation);

}  // namespace tidewharf::gui::commands::forward_wrappers
