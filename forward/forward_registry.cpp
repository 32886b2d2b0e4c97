#include "forward/forward_registry.hpp"

#include <algorithm>

#include "core/async/blocking.hpp"
#include "forward/own_thread.hpp"
#include "platform/logging.hpp"

namespace tidewharf::forward {

namespace {

// Settings compared without the saved host's id.
ipc::RemoteClientConfig without_host_id(ipc::RemoteClientConfig config) {
  config.connection_id.reset();
  return config;
}

}  // namespace

bool forward_serves(const ForwardClient& client, const ipc::RemoteClientConfig& config,
                    const std::optional<HostKey>& pin) {
  return without_host_id(client.asked) == without_host_id(config) && client.forward.expected_host_key() == pin;
}

bool forward_made_for_host(const ForwardClient& client, const std::string& host_id) {
  return client.asked.connection_id == host_id;
}

boost::asio::awaitable<void> stop_forward_client(std::shared_ptr<ForwardClient> client) {
  std::shared_ptr<ForwardTask> task;
  {
    std::lock_guard lock(client->mutex);
    // "Forward is not running": nothing to stop, though its thread may
    // still be ending.
    if (client->forward.running()) stop_forward(client->forward);
    task = client->forward.task();
  }
  if (!task) co_return;
  auto waiting = run_on_own_thread([task] { return task->wait_ended(kForwardEndLimit); });
  const bool ended = co_await std::move(waiting);
  if (!ended) {
    platform::module_logger("forward")->warn("Forward {} did not end in time",
                                             format_ssh_target(client->forward.config()));
  }
}

boost::asio::awaitable<void> wait_forwards_at_exit(std::vector<NamedForwardTask> tasks, std::string logger) {
  if (tasks.empty() && retired_forward_threads() == 0) co_return;
  auto wait = [tasks = std::move(tasks)] { return wait_forward_tasks_ended(tasks, kForwardEndLimit); };
  const std::vector<std::string> left = co_await core::async::run_blocking(std::move(wait));
  for (const auto& key : left) platform::module_logger(logger)->warn("Forward {} did not end in time", key);
}

std::shared_ptr<ForwardClient> ForwardRegistry::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = forwards_.find(key); it != forwards_.end()) return it->second;
  return nullptr;
}

std::shared_ptr<ForwardClient> ForwardRegistry::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = forwards_.find(key);
  if (it == forwards_.end()) return nullptr;
  std::shared_ptr<ForwardClient> client = std::move(it->second);
  forwards_.erase(it);
  return client;
}

std::vector<NamedForwardTask> ForwardRegistry::stop_all() {
  std::map<std::string, std::shared_ptr<ForwardClient>> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(forwards_);
  }
  std::vector<NamedForwardTask> tasks;
  for (auto& [key, client] : removed) {
    std::lock_guard client_lock(client->mutex);
    if (client->forward.running()) stop_forward(client->forward);
    if (client->forward.task()) tasks.emplace_back(key, client->forward.task());
  }
  return tasks;
}

boost::asio::awaitable<std::shared_ptr<ForwardClient>> ForwardRegistry::lookup(const std::string& key) {
  co_return find(key);
}

boost::asio::awaitable<void> ForwardRegistry::store(const std::string& key, std::shared_ptr<ForwardClient> client) {
  const ForwardClient* stored = client.get();
  std::shared_ptr<ForwardClient> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(forwards_[key], std::move(client));
  }
  if (replaced && replaced.get() != stored) co_await stop_forward_client(std::move(replaced));
}

boost::asio::awaitable<void> ForwardRegistry::retire(const std::string& key) {
  if (std::shared_ptr<ForwardClient> removed = take(key)) co_await stop_forward_client(std::move(removed));
}

boost::asio::awaitable<std::vector<std::string>> ForwardRegistry::keys_of_host(const std::string& host_id) {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, client] : forwards_) {
      if (forward_made_for_host(*client, host_id)) keys.push_back(key);
    }
  }
  co_return keys;
}

namespace {

using Stage = ForwardSetupError::Stage;

// Connects, finds the socket and drops the session, on a thread of its own.
// Throws ForwardSetupError Resolve.
std::string resolve_socket_blocking(const ipc::RemoteClientConfig& config, const std::optional<HostKey>& pin,
                                    const ForwardHooks& hooks) {
  const std::string context = "resolve remote socket path";
  try {
    const SshSession session =
        connect_ssh_session(pin, config, "resolving remote socket", hooks.limits.connect, hooks.limits.stop.get());
    SessionShell shell(session);
    return resolve_remote_socket(shell, config, hooks.spelling);
  } catch (const SshForwardError& e) {
    throw ForwardSetupError(Stage::Resolve, context + ": " + e.what(), e, e.what());
  } catch (const SshSessionError& e) {
    throw ForwardSetupError(Stage::Resolve, context + ": " + e.what(), std::nullopt, e.what());
  }
}

enum class Readiness { Forwarding, Closed, Ended, Failed, TimedOut, Abandoned };

struct ReadyOutcome {
  Readiness readiness = Readiness::Ended;
  std::optional<SshForwardError> error;
};

// Takes reports until the forward forwards or ends, each on a thread of its
// own and handed to the relay on the caller's executor. The receiver goes
// with this call, as the starter stops listening once the forward is ready.
boost::asio::awaitable<ReadyOutcome> wait_until_ready(StatusChannel::Receiver receiver, const std::string& url,
                                                      const ForwardHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      hooks.ready_limit ? std::optional(Clock::now() + *hooks.ready_limit) : std::nullopt;
  auto* source = &receiver;
  for (;;) {
    if (deadline && Clock::now() >= *deadline) co_return ReadyOutcome{Readiness::TimedOut, std::nullopt};
    auto receiving = run_on_own_thread([source, deadline] {
      return deadline ? source->receive_until(*deadline) : source->receive();
    });
    std::optional<StatusMessage> message = co_await std::move(receiving);
    if (!message) {
      if (deadline && Clock::now() >= *deadline) co_return ReadyOutcome{Readiness::TimedOut, std::nullopt};
      co_return ReadyOutcome{Readiness::Ended, std::nullopt};
    }
    if (hooks.relay && !hooks.relay(*message, url)) co_return ReadyOutcome{Readiness::Abandoned, std::nullopt};
    if (const auto* status = std::get_if<SshForwardStatus>(&*message)) {
      if (*status == SshForwardStatus::Forwarding) co_return ReadyOutcome{Readiness::Forwarding, std::nullopt};
      if (*status == SshForwardStatus::Closed) co_return ReadyOutcome{Readiness::Closed, std::nullopt};
      continue;
    }
    co_return ReadyOutcome{Readiness::Failed, std::get<SshForwardError>(std::move(*message))};
  }
}

// "60s", "1.5s": the limit as the expiry message names it.
std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
  while (text.back() == '0') text.pop_back();
  return text + "s";
}

}  // namespace

boost::asio::awaitable<ReadyForward> reuse_or_create_forward(ForwardTable& registry,
                                                             const ipc::RemoteClientConfig& config,
                                                             const std::optional<HostKey>& pin,
                                                             const ForwardHooks& hooks) {
  const std::string key = format_ssh_target(config);
  // Two callers that found no forward at once would each start one, and
  // the second's store would stop the first's under its caller (a daemon's
  // first calls to a host, the sampler's among them): one at a time, the
  // later one then finds the forward the earlier one started.
  // The turn names the saved host, so a retire of it that comes before
  // this start has stored its forward waits for the start.
  auto taking = registry.turns().take(key, config.connection_id);
  const TargetTurns::Turn held = co_await std::move(taking);
  auto looking = registry.lookup(key);
  if (std::shared_ptr<ForwardClient> existing = co_await std::move(looking)) {
    // A forward started for other settings (a saved host changed since:
    // its pin, credential, socket path) is never used: it is replaced by
    // one that connects and checks with these.
    const bool same = forward_serves(*existing, config, pin);
    std::optional<SshForwardStatus> status;
    std::string url;
    if (same) {
      std::lock_guard lock(existing->mutex);
      try {
        status = forward_status(existing->forward);
      } catch (const SshSessionError& e) {
        throw ForwardSetupError(Stage::Status, std::string("forward status: ") + e.what(), std::nullopt, e.what());
      }
      url = forwarded_docker_url(existing->forward);
    }
    // The engine check awaits, so the client's lock is not held across it;
    // a forward replaced meanwhile is stopped by whoever replaced it.
    // Awaitables are made first and awaited alone: GCC 12 mishandles
    // temporaries inside a co_await expression.
    bool healthy = false;
    if (status == SshForwardStatus::Forwarding) {
      auto check = hooks.engine_answers(key, url);
      healthy = co_await std::move(check);
    }
    if (healthy) co_return ReadyForward{key, url, true, {}};
    auto retiring = registry.retire(key);
    co_await std::move(retiring);
    auto forgetting = hooks.forget_engine_client(key);
    co_await std::move(forgetting);
  }

  auto resolving = run_on_own_thread([config, pin, hooks] { return resolve_socket_blocking(config, pin, hooks); });
  const std::string socket = co_await std::move(resolving);
  ipc::RemoteClientConfig rebuilt = with_socket_path(config, socket, true);
  ipc::normalize_remote_client_config(rebuilt);

  std::optional<SshForward> created;
  try {
    created.emplace(create_forward(rebuilt, pin, hooks.limits));
  } catch (const SshSessionError& e) {
    throw ForwardSetupError(Stage::Create, std::string("create forward client: ") + e.what(), std::nullopt, e.what());
  }
  auto client = std::make_shared<ForwardClient>(std::move(*created), config);
  std::optional<StatusChannel::Receiver> receiver;
  std::string url;
  {
    std::lock_guard lock(client->mutex);
    url = forwarded_docker_url(client->forward);
    receiver.emplace(start_forward(client->forward));
  }
  auto storing = registry.store(key, client);
  co_await std::move(storing);
  hooks.mark_used(key);

  auto waiting = wait_until_ready(std::move(*receiver), url, hooks);
  ReadyOutcome outcome = co_await std::move(waiting);
  if (outcome.readiness == Readiness::Forwarding) {
    hooks.drop_engine_client(key);
    co_return ReadyForward{key, url, false, socket};
  }
  if (outcome.readiness == Readiness::Abandoned) {
    throw ForwardSetupError(Stage::Abandoned, "remote forward abandoned before ready");
  }
  const bool keep = hooks.unready == ForwardHooks::Unready::Keep &&
                    (outcome.readiness == Readiness::Closed || outcome.readiness == Readiness::Ended);
  if (!keep) {
    auto retiring = registry.retire(key);
    co_await std::move(retiring);
    auto forgetting = hooks.forget_engine_client(key);
    co_await std::move(forgetting);
  }
  switch (outcome.readiness) {
    case Readiness::Closed:
      throw ForwardSetupError(Stage::Ready, "remote forward closed before ready");
    case Readiness::Failed:
      throw ForwardSetupError(Stage::Ready, std::string("remote forward: ") + outcome.error->what(), outcome.error);
    case Readiness::TimedOut:
      throw ForwardSetupError(Stage::Expired,
                              "remote forward did not become ready within " + seconds_text(*hooks.ready_limit));
    default:
      throw ForwardSetupError(Stage::Ready, "remote forward ended before ready");
  }
}

boost::asio::awaitable<void> retire_host_forwards(ForwardTable& registry, const std::string& host_id,
                                                  const ForwardHooks& hooks) {
  auto listing = registry.keys_of_host(host_id);
  std::vector<std::string> keys = co_await std::move(listing);
  // A start for the host that holds (or waits for) its target's turn has
  // stored nothing yet: its forward, made for the settings before the
  // change, is waited for and retired too.
  for (std::string& key : registry.turns().targets_of_host(host_id)) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  for (const std::string& key : keys) {
    auto taking = registry.turns().take(key);
    const TargetTurns::Turn held = co_await std::move(taking);
    // Looked at again in the turn: a start that held it may have replaced
    // the entry with one made for another host.
    auto looking = registry.lookup(key);
    const std::shared_ptr<ForwardClient> current = co_await std::move(looking);
    if (!current || !forward_made_for_host(*current, host_id)) continue;
    auto retiring = registry.retire(key);
    co_await std::move(retiring);
    auto forgetting = hooks.forget_engine_client(key);
    co_await std::move(forgetting);
  }
}

}  // namespace tidewharf::forward
