#pragma once

// Remote debug sessions: a pod forward to a debug server already listening
// in a container, the editor's launch configuration for its local port, and
// a watcher that ends the session once the pod is no longer ready.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/k8s/k8s_debug_session.hpp"

namespace tidewharf::gui::commands::k8s {

// The built-in preset of that exact name with the caller's port and root,
// else a custom one typed by the port.
K8sDebugPreset debug_preset_by_name(std::string preset_name, std::uint16_t debug_port, std::string remote_root);
// Keys sorted, two-space indent, no final newline; "" when it cannot be written.
std::string build_debug_launch_config(const K8sDebugPreset& preset, std::uint16_t port, const std::string& pod_name,
                                      const std::string& ns);
// One row per declared port of the regular containers, in order.
std::vector<K8sContainerPortRow> container_port_rows(const nlohmann::json& pod);

namespace debug_commands {
boost::asio::awaitable<std::string> k8s_debug_start(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_debug_stop(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_debug_list_sessions(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_list_container_ports(const CommandContext& ctx, Invocation& inv);
}  // namespace debug_commands

}  // namespace tidewharf::gui::commands::k8s
