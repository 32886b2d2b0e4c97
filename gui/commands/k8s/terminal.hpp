#pragma once

// Pod terminals: a shell in a running container over the WebSocket exec
// endpoint, with a TTY. Opened by k8s_open_terminal, driven by
// k8s_handle_terminal_event, read by one output task per session, which
// writes the closing banner and removes the session when the output ends.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::k8s {

inline constexpr const char* kTerminalScope = "k8s-terminal";

// How a session's output ended.
struct PodTerminalEnd {
  enum class Kind { Detached, Ended, Failed };
  Kind kind = Kind::Detached;
  bool had_output = false;
  std::string message;  // Failed only
};

// Throws CommandError Other naming the phase or the container's state.
void check_pod_terminal_available(const nlohmann::json& pod, const std::string& ns, const std::string& pod_name,
                                  const std::string& container);
// A 404 upgrade: the long Other message; anything else KubeClientError.
core::error::CommandError pod_exec_error(const std::exception& error, const std::string& ns,
                                         const std::string& pod_name, const std::string& container);
// None for Detached.
std::optional<std::string> terminal_error_banner(const PodTerminalEnd& end, const std::string& ns,
                                                 const std::string& pod_name, const std::string& container,
                                                 const std::string& shell);

namespace terminal_commands {
boost::asio::awaitable<std::string> k8s_open_terminal(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_handle_terminal_event(const CommandContext& ctx, Invocation& inv);
}  // namespace terminal_commands

}  // namespace tidewharf::gui::commands::k8s
