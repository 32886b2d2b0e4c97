/*
 * Turns a host target into a client for its engine, picking the route by the target's variant.
 * Local targets branch on their connection type, TCP targets need only their id and address, and
 * remote targets have their credential decoded before the SSH forward is asked for. Work that
 * depends on the running program goes through the operations in HostResolverEnv, and failures
 * raised here are HostResolveError.
 */
#include "core/host_resolver/resolver.hpp"

#include "core/host_resolver/remote_config.hpp"
#include "core/host_resolver/tcp_address.hpp"

namespace tidewharf::core::host_resolver {
namespace {

// Returns a reference into the caller's HostResolverEnv, not a copy, so the environment must
// outlive its use. Calling an empty std::function would throw std::bad_function_call; this check
// turns that into error Other naming the missing operation.
template <class F>
const F& required(const F& operation, const char* what) {
  if (!operation) throw HostResolveError::other(std::string(what) + " is not available in this program");
  return operation;
}

boost::asio::awaitable<DockerClient> resolve_local(const PersistedLocalSettings& settings,
                                                   const HostResolverEnv& env, bool state_only) {
  switch (settings.local_connection_type) {
    case LocalConnectionType::Socket:
      co_return DockerClient::local(
          std::string(kLocalHostId),
          default_local_socket_path(settings.runtime_preference, settings.docker_socket_path, SystemSockets{}));
    case LocalConnectionType::Tcp:
      if (!settings.tcp_address) throw HostResolveError::other("tcpAddress is required for local TCP mode");
      co_return DockerClient::tcp("TCP", normalize_tcp_host_url(*settings.tcp_address));
    case LocalConnectionType::Wsl2:
    {
      // Only the operation that state_only selects has to be set; the other may be empty.
      const auto& operation = state_only ? env.wsl2_state_endpoint : env.wsl2_daemon_endpoint;
      auto pending = required(operation, "the WSL2 engine")();
      auto client = co_await std::move(pending);
      co_return client;
    }
    case LocalConnectionType::AppleContainer:
      throw HostResolveError::other("Apple container engine is only available on macOS");
    case LocalConnectionType::Colima:
    case LocalConnectionType::PodmanMachine: {
      const ManagedEngineKind kind = settings.local_connection_type == LocalConnectionType::Colima
                                         ? ManagedEngineKind::Colima
                                         : ManagedEngineKind::PodmanMachine;
      // The check only refines the error: a stopped engine gives engine_stopped, while a running
      // one, or an environment without this operation, ends in the unavailable error. Neither
      // connection type yields a client here.
      if (env.managed_engine_stopped) {
        const bool stopped = co_await env.managed_engine_stopped(kind);
        if (stopped) throw HostResolveError::engine_stopped(kind);
      }
      throw managed_engine_unavailable_error();
    }
  }
  // Reached only by a value outside the enumerators, since each case above returns or throws.
  throw HostResolveError::other("unknown local connection type");
}

}  // namespace

// Both target and env are references used across suspension points, so the caller must keep them
// alive until the awaitable finishes.
boost::asio::awaitable<DockerClient> resolve_host_client(const HostTarget& target, const HostResolverEnv& env,
                                                         bool state_only) {
  if (const auto* local = std::get_if<LocalTarget>(&target)) {
    auto client = co_await resolve_local(local->settings, env, state_only);
    co_return client;
  }
  if (const auto* tcp = std::get_if<TcpTarget>(&target)) co_return resolve_tcp_host_endpoint(tcp->id, tcp->address);
  const auto& remote = std::get<RemoteTarget>(target);
  // Decoding comes first, so a bad credential or auth type is reported before the forward is
  // looked up or started.
  const ipc::RemoteClientConfig config = build_remote_client_config(remote);
  const auto& forward = required(env.forward_remote_socket, "the SSH forward of remote engines");
  // The operation may keep references to its arguments until it is done.
  const auto pin = host_key_pair_of(remote.row);
  auto pending = forward(remote.id, config, pin);
  auto client = co_await std::move(pending);
  co_return client;
}

DockerClient default_local_client() { return DockerClient::local(std::string(kLocalHostId)); }

}  // namespace tidewharf::core::host_resolver
