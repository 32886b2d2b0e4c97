#pragma once

// The front-end's commands of the program's own WSL2 engine: its status,
// start and stop, removal, resource usage and daemon configuration. Each
// reaches the engine through the runtime the shared state holds ("WSL
// runtime is not initialized" until start-up made it) and fails with the
// WSL commands' error mapping (gui/services/wsl_endpoint.hpp).

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::wsl_commands {

boost::asio::awaitable<std::string> detect_wsl(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> get_daemon_status(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> start_dockerd(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> stop_dockerd(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> unregister_distro(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> get_wsl_resource_usage(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> read_daemon_config(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> write_daemon_config(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> apply_daemon_config(const CommandContext& ctx, Invocation& inv);
// Makes sure the distro exists (imported from the root file system archive
// when WSL does not list it); the engine is not started.
boost::asio::awaitable<std::string> import_distro(const CommandContext& ctx, Invocation& inv);
// {channel}: starts the whole set-up and answers null at once; its progress
// goes to the channel as texts under the stream key ("wsl-setup", "setup"),
// a later set-up taking the key (and the channel) over.
boost::asio::awaitable<std::string> setup_docker_engine(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::wsl_commands
