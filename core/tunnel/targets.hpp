#pragma once

// Which published ports of a container can carry a tunnel, and why the
// others cannot. Plain functions over an inspect answer the caller already
// has; nothing here keeps state. Every failure is CoreApiError InvalidParam.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::core::tunnel {

using ipc::TunnelIneligibleReason;
using ipc::TunnelTarget;
using ipc::TunnelTargetSelector;

using ipc::reason_name;

// The verdict on the engine connection as a whole: none when tunnels are
// possible (the local engine, the WSL2 engine, a TCP engine on this machine).
std::optional<TunnelIneligibleReason> docker_host_ineligibility(const host_resolver::DockerClient& client);

// Refuses a container that shares another network stack ("host",
// "container:<id>"). Throws CoreApiError.
void reject_container_network_mode(const nlohmann::json& inspect);

// One target per binding of the inspect answer's port map (the live
// "Ports" when present, else the configured "PortBindings"), one per
// exposed port without bindings. Never fails: what cannot be read shows as
// a reason.
std::vector<TunnelTarget> list_tunnel_targets(std::string host_id, std::optional<TunnelIneligibleReason> host_verdict,
                                              const nlohmann::json& inspect);

// The one target the selector means. Throws CoreApiError when none or
// several match.
const TunnelTarget& select_tunnel_target(const std::vector<TunnelTarget>& targets,
                                         const TunnelTargetSelector& selector);

// The host under which a loopback bind address is reached: "" and 0.0.0.0
// give "localhost", :: and ::1 give "[::1]", 127.x stays. Throws
// CoreApiError for any other address.
std::string format_port_bind_ip(std::string_view bind_ip);

// One TCP connection attempt (750 ms at most) to the bound port; none when
// it was accepted. Blocks the calling thread.
std::optional<TunnelIneligibleReason> is_local_port_open(std::string_view bind_ip, std::uint16_t port);

}  // namespace tidewharf::core::tunnel
