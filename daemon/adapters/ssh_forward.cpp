/*
 * Connects host resolution to the SSH forward registry, so that a saved SSH host resolves to a
 * Docker client on a local URL. The installed provider calls forward_remote_socket, which reuses
 * or starts a forward and translates setup failures into HostResolveError. The hooks let the
 * forward code check, touch and drop cached engine clients, which share their keys with the
 * forwards. The registry and that client cache both live in DaemonShared, so retiring a host's
 * forwards has to keep the two in step.
 */
#include "daemon/adapters/ssh_forward.hpp"

#include "daemon/context.hpp"
#include "forward/classify.hpp"
#include "forward/forward_registry.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace hr = core::host_resolver;

// The hooks keep a reference to shared, which must outlive them and any coroutine they start.
forward::ForwardHooks daemon_hooks(DaemonShared& shared) {
  forward::ForwardHooks hooks;
  hooks.engine_answers = [&shared](const std::string& key, const std::string& url) -> boost::asio::awaitable<bool> {
    try {
      const hr::DockerClient client = hr::DockerClient::remote(key, url);
      auto pinging = shared.engine_clients.cached_engine_client(client);
      // Only whether this completes matters: success means the engine answered, and a
      // HostResolveError makes the hook say false. Other exceptions are not caught here.
      co_await std::move(pinging);
    } catch (const hr::HostResolveError&) {
      // A forward whose engine does not answer is replaced.
      co_return false;
    }
    co_return true;
  };
  hooks.forget_engine_client = [&shared](const std::string& key) -> boost::asio::awaitable<void> {
    forget_engine_client(shared, key);
    co_return;
  };
  hooks.mark_used = [&shared](const std::string& key) { shared.engine_clients.touch(key); };
  // Passes false where forget_engine_client passes true, so the two hooks are not interchangeable.
  hooks.drop_engine_client = [&shared](const std::string& key) {
    shared.engine_clients.remove_engine_client(key, false);
  };
  hooks.spelling = forward::PreferenceSpelling::Lowercase;
  hooks.limits = shared.forward_limits;
  // Set after the limits are copied, since that assignment would overwrite an earlier stop.
  hooks.limits.stop = shared.connect_stop;
  return hooks;
}

}  // namespace

hr::HostResolveError forward_error_to_resolve_error(const forward::SshForwardError& error,
                                                    const std::string& context) {
  // Only a mismatch is read for its expected and presented keys, which are dereferenced without a
  // check and so must both be set for this kind.
  if (error.kind() == forward::SshForwardError::Kind::HostKeyMismatch) {
    return hr::HostResolveError::host_key_mismatch({error.expected()->algorithm, error.expected()->fingerprint,
                                                    error.presented()->algorithm, error.presented()->fingerprint});
  }
  // With context "remote forward" and error text "SSH error: refused", the detail reads "remote
  // forward: SSH error: refused".
  return hr::HostResolveError::unreachable(forward::classify_forward_error(error), context + ": " + error.what());
}

boost::asio::awaitable<hr::DockerClient> forward_remote_socket(
    const ipc::RemoteClientConfig& config, const std::optional<std::pair<std::string, std::string>>& pin,
    DaemonShared& shared) {
  std::optional<forward::HostKey> key;
  // The pair holds the algorithm first and the fingerprint second; without a pin, key stays empty.
  if (pin) key = forward::HostKey{pin->first, pin->second};
  std::optional<hr::HostResolveError> failed;
  try {
    const forward::ForwardHooks hooks = daemon_hooks(shared);
    auto starting = forward::reuse_or_create_forward(*shared.forwards, config, key, hooks);
    const forward::ReadyForward ready = co_await std::move(starting);
    co_return hr::DockerClient::remote(ready.key, ready.url);
  } catch (const forward::ForwardSetupError& e) {
    // A setup failure that carries an SSH forward error keeps its mismatch or unreachable meaning;
    // one without it is reported as a Docker error.
    if (e.forward_error()) {
      failed = forward_error_to_resolve_error(*e.forward_error(), e.context());
    } else {
      failed = hr::HostResolveError::docker(e.what());
    }
  }
  throw *failed;
}

boost::asio::awaitable<void> stop_and_remove_forward(DaemonShared& shared, const std::string& key) {
  co_await shared.forwards->retire(key);
}

boost::asio::awaitable<void> retire_saved_host_forwards(DaemonShared& shared, const std::string& host_id) {
  const forward::ForwardHooks hooks = daemon_hooks(shared);
  co_await forward::retire_host_forwards(*shared.forwards, host_id, hooks);
}

boost::asio::awaitable<void> stop_all_forwards(DaemonShared& shared) {
  // Stopping comes first and hands over the tasks, which the wait then needs to follow their
  // threads to the end.
  std::vector<forward::NamedForwardTask> tasks = shared.forwards->stop_all();
  co_await forward::wait_forwards_at_exit(std::move(tasks), "forward");
}

void forget_engine_client(DaemonShared& shared, const std::string& key) {
  shared.engine_clients.remove_engine_client(key, true);
}

void install_ssh_forward_provider(DaemonShared& shared) {
  // DaemonShared owns the provider, so the reference outlives every call.
  shared.host_providers.forward_remote_socket =
      [&shared](const std::string&, const ipc::RemoteClientConfig& config,
                const std::optional<std::pair<std::string, std::string>>& pin) {
        // The provider's first argument goes unused; the forward is chosen from the config and pin
        // alone.
        return forward_remote_socket(config, pin, shared);
      };
}

}  // namespace tidewharf::daemon::adapters
