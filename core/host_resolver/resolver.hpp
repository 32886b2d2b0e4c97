#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::core::host_resolver {

// What resolution needs from the program that runs it. An operation left
// empty is not offered here: resolving a host that needs it fails with Other.
// Operations report failures by throwing HostResolveError.
struct HostResolverEnv {
  // The WSL2 engine as the state of the program's distro describes it.
  std::function<boost::asio::awaitable<DockerClient>()> wsl2_state_endpoint;
  // The WSL2 engine's daemon.
  std::function<boost::asio::awaitable<DockerClient>()> wsl2_daemon_endpoint;
  // Optional: whether that managed engine is stopped.
  std::function<boost::asio::awaitable<bool>(ManagedEngineKind)> managed_engine_stopped;
  // The client of the remote engine socket forwarded for the saved host,
  // whose SSH server must present the pinned key (algorithm, fingerprint);
  // without a pin no server key is trusted.
  std::function<boost::asio::awaitable<DockerClient>(
      const std::string& host_id, const ipc::RemoteClientConfig&,
      const std::optional<std::pair<std::string, std::string>>& pin)>
      forward_remote_socket;
};

// How the host target's engine is reached. `state_only` picks the WSL2
// operation that reads the distro state instead of asking the daemon.
// Throws HostResolveError.
boost::asio::awaitable<DockerClient> resolve_host_client(const HostTarget& target, const HostResolverEnv& env,
                                                         bool state_only = false);

// The local engine on the platform's default endpoint.
DockerClient default_local_client();

}  // namespace tidewharf::core::host_resolver
