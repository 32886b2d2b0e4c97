#pragma once

// The engines of saved SSH hosts: each reached through a loopback port of
// the daemon that an SSH forward carries to the engine socket on the remote
// machine. Forwards live until a reuse check or a start fails, or the
// daemon exits; the daemon has no idle sweep.

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "forward/error.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::daemon {
struct DaemonShared;
}

namespace tidewharf::daemon::adapters {

// Remote(forward key, "http://127.0.0.1:PORT") for the host, reusing a
// healthy forward of the same user, address and port. Throws
// HostResolveError: HostKeyMismatch, Unreachable (with the reason of the
// forward's error), Docker or Other.
boost::asio::awaitable<core::host_resolver::DockerClient> forward_remote_socket(
    const ipc::RemoteClientConfig& config, const std::optional<std::pair<std::string, std::string>>& pin,
    DaemonShared& shared);

// HostKeyMismatch with the four texts; every other error Unreachable with
// the reason its kind gives and the detail "CONTEXT: " + its text.
core::host_resolver::HostResolveError forward_error_to_resolve_error(const forward::SshForwardError& error,
                                                                     const std::string& context);

// Removes the key's forward and stops it, its thread awaited.
boost::asio::awaitable<void> stop_and_remove_forward(DaemonShared& shared, const std::string& key);
// Stops every forward of the saved host (its thread awaited) and forgets
// their engine clients: after a host_update or host_delete the host's next
// call connects and checks with what is saved now.
boost::asio::awaitable<void> retire_saved_host_forwards(DaemonShared& shared, const std::string& host_id);
// Stops every forward and waits (a few seconds each at most) for their
// threads to end, which the daemon's exit needs: they log and use TLS to
// their last step.
boost::asio::awaitable<void> stop_all_forwards(DaemonShared& shared);
// Drops the key's engine client and its last use.
void forget_engine_client(DaemonShared& shared, const std::string& key);

// Sets the daemon's SSH forward provider of host resolution.
void install_ssh_forward_provider(DaemonShared& shared);

}  // namespace tidewharf::daemon::adapters
