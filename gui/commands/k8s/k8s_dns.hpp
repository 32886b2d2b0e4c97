#pragma once

// The cluster DNS names of the Kubernetes port-forwards: the registration a
// forward start runs, the removal at its end, and the three front-end
// commands that show the responder and change its suffix and port. The
// settings live in memory only; every start begins with "k8s.local" and
// 5353.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/k8s/k8s_port_forward_info.hpp"
#include "gui/services/dns_records.hpp"

namespace tidewharf::gui::commands {

// targetName.namespace.suffix, letter case unchanged.
std::string k8s_dns_domain(const std::string& target_name, const std::string& ns, const std::string& suffix);

// Stores the forward's record, adds its name and starts the responder when
// none runs. Failures are logged, never returned.
boost::asio::awaitable<void> register_dns_record(const state::AppState& state, const K8sPortForwardInfo& forward);
// Drops the forward's record and name; the responder stops with the last.
boost::asio::awaitable<void> unregister_forward_dns(const state::AppState& state, const std::string& forward_id);

boost::asio::awaitable<services::K8sDnsStatus> k8s_dns_status(const state::AppState& state);
// New settings: every record renamed, the responder's table replaced, then
// the responder moved to a changed port, or restarted after a changed
// suffix while it serves names. Bind and restart failures are warnings.
boost::asio::awaitable<void> k8s_dns_apply_config(const state::AppState& state, std::string suffix,
                                                  std::uint16_t port);

namespace k8s_dns_wrappers {
boost::asio::awaitable<std::string> k8s_dns_get_status(const CommandContext& ctx, Invocation& inv);
// Always false: the system's resolver settings are not read.
boost::asio::awaitable<std::string> k8s_dns_check_system_config(const CommandContext& ctx, Invocation& inv);
// {suffix, port}: null.
boost::asio::awaitable<std::string> k8s_dns_set_config(const CommandContext& ctx, Invocation& inv);
}  // namespace k8s_dns_wrappers

}  // namespace tidewharf::gui::commands
