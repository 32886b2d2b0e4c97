#include "forward/forward_registry.hpp"

#include "forward/own_thread.hpp"
#include "platform/logging.hpp"

namespace tidewharf::forward {

std::shared_ptr<ForwardClient> ForwardRegistry::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = forwards_.find(key); it != forwards_.end()) return it->second;
  return nullptr;
}

void ForwardRegistry::insert(const std::string& key, std::shared_ptr<ForwardClient> client) {
  std::lock_guard lock(mutex_);
  forwards_.insert_or_assign(key, std::move(client));
}

void ForwardRegistry::stop_and_remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = forwards_.find(key);
  if (it == forwards_.end()) return;
  std::shared_ptr<ForwardClient> client = std::move(it->second);
  forwards_.erase(it);
  std::lock_guard client_lock(client->mutex);
  if (!client->forward.running()) return;  // "Forward is not running": nothing to stop
  stop_forward(client->forward);
}

namespace {

using Stage = ForwardSetupError::Stage;

// Connects, finds the socket and drops the session, on a thread of its own.
// Throws ForwardSetupError Resolve.
std::string resolve_socket_blocking(const ipc::RemoteClientConfig& config, const std::optional<HostKey>& pin,
                                    const ForwardHooks& hooks) {
  const std::string context = "resolve remote socket path";
  try {
    const SshSession session = connect_ssh_session(pin, config, "resolving remote socket", hooks.limits.connect);
    SessionShell shell(session);
    return resolve_remote_socket(shell, config, hooks.spelling);
  } catch (const SshForwardError& e) {
    throw ForwardSetupError(Stage::Resolve, context + ": " + e.what(), e);
  } catch (const SshSessionError& e) {
    throw ForwardSetupError(Stage::Resolve, context + ": " + e.what());
  }
}

enum class Readiness { Forwarding, Closed, Ended, Failed };

struct ReadyOutcome {
  Readiness readiness = Readiness::Ended;
  std::optional<SshForwardError> error;
};

// Takes reports until the forward forwards or ends. The receiver goes with
// this call, as the starter stops listening once the forward is ready.
ReadyOutcome wait_until_ready(StatusChannel::Receiver receiver) {
  while (std::optional<StatusMessage> message = receiver.receive()) {
    if (const auto* status = std::get_if<SshForwardStatus>(&*message)) {
      if (*status == SshForwardStatus::Forwarding) return {Readiness::Forwarding, std::nullopt};
      if (*status == SshForwardStatus::Closed) return {Readiness::Closed, std::nullopt};
      continue;
    }
    return {Readiness::Failed, std::get<SshForwardError>(std::move(*message))};
  }
  return {Readiness::Ended, std::nullopt};
}

}  // namespace

boost::asio::awaitable<ReadyForward> reuse_or_create_forward(ForwardRegistry& registry,
                                                             const ipc::RemoteClientConfig& config,
                                                             const std::optional<HostKey>& pin,
                                                             const ForwardHooks& hooks) {
  const std::string key = format_ssh_target(config);
  if (std::shared_ptr<ForwardClient> existing = registry.find(key)) {
    std::optional<SshForwardStatus> status;
    std::string url;
    {
      std::lock_guard lock(existing->mutex);
      try {
        status = forward_status(existing->forward);
      } catch (const SshSessionError& e) {
        throw ForwardSetupError(Stage::Status, std::string("forward status: ") + e.what());
      }
      url = forwarded_docker_url(existing->forward);
    }
    // The engine check awaits, so the client's lock is not held across it;
    // a forward replaced meanwhile is stopped by whoever replaced it.
    // Awaitables are made first and awaited alone: GCC 12 mishandles
    // temporaries inside a co_await expression.
    bool healthy = false;
    if (*status == SshForwardStatus::Forwarding) {
      auto check = hooks.engine_answers(key, url);
      healthy = co_await std::move(check);
    }
    if (healthy) co_return ReadyForward{key, url};
    registry.stop_and_remove(key);
    hooks.forget_engine_client(key);
  }

  auto resolving = run_on_own_thread([config, pin, hooks] { return resolve_socket_blocking(config, pin, hooks); });
  const std::string socket = co_await std::move(resolving);
  ipc::RemoteClientConfig rebuilt = with_socket_path(config, socket, true);
  ipc::normalize_remote_client_config(rebuilt);

  std::optional<SshForward> created;
  try {
    created.emplace(create_forward(rebuilt, pin, hooks.limits));
  } catch (const SshSessionError& e) {
    throw ForwardSetupError(Stage::Create, std::string("create forward client: ") + e.what());
  }
  auto client = std::make_shared<ForwardClient>(std::move(*created));
  std::optional<StatusChannel::Receiver> receiver;
  std::string url;
  {
    std::lock_guard lock(client->mutex);
    url = forwarded_docker_url(client->forward);
    receiver.emplace(start_forward(client->forward));
  }
  registry.insert(key, client);
  hooks.mark_used(key);

  auto waiting = run_on_own_thread([r = std::move(*receiver)]() mutable { return wait_until_ready(std::move(r)); });
  ReadyOutcome outcome = co_await std::move(waiting);
  if (outcome.readiness == Readiness::Forwarding) {
    hooks.drop_engine_client(key);
    co_return ReadyForward{key, url};
  }
  registry.stop_and_remove(key);
  hooks.forget_engine_client(key);
  switch (outcome.readiness) {
    case Readiness::Closed:
      throw ForwardSetupError(Stage::Ready, "remote forward closed before ready");
    case Readiness::Failed:
      throw ForwardSetupError(Stage::Ready, std::string("remote forward: ") + outcome.error->what(), outcome.error);
    default:
      throw ForwardSetupError(Stage::Ready, "remote forward ended before ready");
  }
}

}  // namespace tidewharf::forward
