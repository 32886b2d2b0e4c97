#pragma once

// Which engine socket a "local" connection type names, and the engine
// connection values socket_forward and unforward build from a connection
// type.

#include <optional>
#include <string>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/socket_candidates.hpp"
#include "ipc_types/forward.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::gui::commands::forward_commands {

// The socket of the local engine, or none for the engine's default
// endpoint: an explicit path (trimmed) as it is; for "podman" the first of
// its sockets that exists, else the first of them; otherwise none.
std::optional<std::string> select_local_socket_path(ipc::RuntimePreference preference,
                                                    const std::optional<std::string>& socket_path,
                                                    const std::optional<std::string>& runtime_dir,
                                                    const core::host_resolver::SystemSockets& system);

// XDG_RUNTIME_DIR of this process when it is set and valid UTF-8.
std::optional<std::string> runtime_dir_from_env();

// The chosen socket of a "local" connection type (no data: "auto", no path).
std::optional<std::string> local_socket_of(const std::optional<ipc::LocalForwardData>& data);

core::host_resolver::DockerClient local_engine_client(const std::optional<std::string>& socket);
core::host_resolver::DockerClient tcp_engine_client(const ipc::TcpForwardData& data);
core::host_resolver::DockerClient wsl2_engine_client(std::uint16_t port);

}  // namespace tidewharf::gui::commands::forward_commands
