#pragma once

// `tidewharf tunnel`: the daemon's quick tunnels. Five subcommands are
// single calls; install and create are streamed with their progress.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar/families/tunnel.hpp"
#include "cli/output/table.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::cli::commands {

inline const std::vector<std::string_view> kTunnelTargetHeadings = {"HOST",           "CONTAINER", "BIND",  "HOST PORT",
                                                                    "CONTAINER PORT", "PROTO",     "STATUS"};
inline const std::vector<std::string_view> kTunnelListHeadings = {"HOST",           "CONTAINER", "BIND", "HOST PORT",
                                                                  "CONTAINER PORT", "URL",       "PID",  "MANAGED"};

// The aligned table of targets or tunnels (widths in characters, every
// column padded, two spaces between); no final line break.
std::string render_tunnel_table(const std::vector<std::string_view>& headings, const std::vector<output::Row>& rows);
output::Row tunnel_target_row(const ipc::TunnelTarget& target);
output::Row tunnel_info_row(const ipc::TunnelInfo& tunnel);

// The text-mode line of one progress item; none when it prints nothing.
std::optional<std::string> tunnel_create_line(const ipc::TunnelCreateProgress& progress);
std::optional<std::string> tunnel_install_line(const ipc::TunnelInstallProgress& progress);

void run_tunnel_subcommand(const grammar::TunnelCommands& command, const std::optional<std::string>& host, bool yes,
                           bool pretty);

}  // namespace tidewharf::cli::commands
