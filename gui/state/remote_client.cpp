#include "gui/state/remote_client.hpp"

#include <mutex>

#include "core/error/command_error.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;

asio::awaitable<void> SshForwardClient::close() {
  {
    std::lock_guard lock(inner_->mutex);
    if (!inner_->forward.running()) throw forward::SshSessionError("Forward is not running");
  }
  co_await forward::stop_forward_client(inner_);
}

asio::awaitable<std::shared_ptr<forward::ForwardClient>> DesktopForwardTable::lookup(const std::string& key) {
  auto guard = co_await state_.forward_clients->mutex.lock();
  auto& table = state_.forward_clients->value;
  auto it = table.find(key);
  if (it == table.end()) co_return nullptr;
  // Only this program's own forwards are stored; another client type in
  // the table (a test's) counts as no forward.
  const auto* own = dynamic_cast<const SshForwardClient*>(it->second.get());
  co_return own ? own->inner() : nullptr;
}

namespace {

// The forward of the desktop's own client type; none for another (a test's).
std::shared_ptr<forward::ForwardClient> own_forward(const std::shared_ptr<ForwardClient>& client) {
  const auto* own = dynamic_cast<const SshForwardClient*>(client.get());
  return own ? own->inner() : nullptr;
}

}  // namespace

asio::awaitable<void> DesktopForwardTable::store(const std::string& key,
                                                 std::shared_ptr<forward::ForwardClient> client) {
  std::shared_ptr<forward::ForwardClient> replaced;
  {
    auto guard = co_await state_.forward_clients->mutex.lock();
    auto& slot = state_.forward_clients->value[key];
    if (slot) replaced = own_forward(slot);
    slot = std::make_shared<SshForwardClient>(client);
  }
  // Stopped outside the table's lock, so no thread of a replaced forward
  // outlives what it uses.
  if (replaced && replaced != client) co_await forward::stop_forward_client(std::move(replaced));
}

asio::awaitable<void> DesktopForwardTable::retire(const std::string& key) {
  std::shared_ptr<forward::ForwardClient> removed;
  {
    auto guard = co_await state_.forward_clients->mutex.lock();
    auto& table = state_.forward_clients->value;
    auto it = table.find(key);
    if (it == table.end()) co_return;
    removed = own_forward(it->second);
    table.erase(it);
  }
  // Its thread is seen to end (it closes its session), outside the table's
  // lock, so no thread of a retired forward outlives what it uses.
  if (removed) co_await forward::stop_forward_client(std::move(removed));
}

asio::awaitable<std::vector<std::string>> DesktopForwardTable::keys_of_host(const std::string& host_id) {
  std::vector<std::string> keys;
  auto guard = co_await state_.forward_clients->mutex.lock();
  for (const auto& [key, client] : state_.forward_clients->value) {
    const std::shared_ptr<forward::ForwardClient> own = own_forward(client);
    if (own && forward::forward_made_for_host(*own, host_id)) keys.push_back(key);
  }
  co_return keys;
}

asio::awaitable<void> stop_all_forward_clients(const AppState& state) {
  std::map<std::string, std::shared_ptr<ForwardClient>> removed;
  {
    auto guard = co_await state.forward_clients->mutex.lock();
    removed.swap(state.forward_clients->value);
  }
  std::vector<forward::NamedForwardTask> tasks;
  for (auto& [key, client] : removed) {
    // The SSH forwards are all asked to stop first and then waited for
    // together below; another client type closes its own way.
    if (const std::shared_ptr<forward::ForwardClient> own = own_forward(client)) {
      std::lock_guard lock(own->mutex);
      if (own->forward.running()) forward::stop_forward(own->forward);
      if (own->forward.task()) tasks.emplace_back(key, own->forward.task());
      continue;
    }
    std::optional<std::string> failure;
    try {
      co_await client->close();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (failure) platform::module_logger("tidewharf_lib::state")->warn("Failed to stop forward client {}: {}", key, *failure);
  }
  co_await forward::wait_forwards_at_exit(std::move(tasks), "tidewharf_lib::state");
}

asio::awaitable<void> retire_saved_host_forwards(const AppState& state, const std::string& host_id) {
  DesktopForwardTable table(state);
  const forward::ForwardHooks hooks = desktop_forward_hooks(state);
  co_await forward::retire_host_forwards(table, host_id, hooks);
}

forward::ForwardHooks desktop_forward_hooks(const AppState& state,
                                            std::function<void(const std::exception&)> on_unhealthy,
                                            std::optional<core::engine::EngineClient>* answered) {
  forward::ForwardHooks hooks;
  hooks.engine_answers = [state, on_unhealthy, answered](const std::string& key,
                                                         const std::string& url) -> asio::awaitable<bool> {
    try {
      auto handing = docker_for_client(state, DockerClient::remote(key, url));
      core::engine::EngineClient handle = co_await std::move(handing);
      if (answered) *answered = std::move(handle);
    } catch (const core::error::CommandError& e) {
      if (on_unhealthy) on_unhealthy(e);
      co_return false;
    }
    co_return true;
  };
  hooks.forget_engine_client = [state](const std::string& key) -> asio::awaitable<void> {
    const DockerClient gone = DockerClient::remote(key, "");
    co_await invalidate_client_caches(state, gone);
  };
  hooks.mark_used = [state](const std::string& key) { state.docker_handles->touch(key); };
  hooks.drop_engine_client = [state](const std::string& key) {
    state.docker_handles->remove_engine_client(key, /*last_used=*/false);
  };
  hooks.limits.connect = state.forward_settings->connect;
  hooks.limits.stop = state.forward_settings->stop;
  hooks.ready_limit = state.forward_settings->ready;
  return hooks;
}

asio::awaitable<DockerClient> connect_remote_docker_host(const AppState& state, const ipc::RemoteClientConfig& config,
                                                         const std::optional<std::pair<std::string, std::string>>& pin,
                                                         std::optional<core::engine::EngineClient>* checked) {
  std::optional<forward::HostKey> key;
  if (pin) key = forward::HostKey{pin->first, pin->second};
  DesktopForwardTable table(state);
  std::optional<core::engine::EngineClient> answered;
  const forward::ForwardHooks hooks = desktop_forward_hooks(state, {}, &answered);
  std::optional<RemoteClientError> failed;
  try {
    auto starting = forward::reuse_or_create_forward(table, config, key, hooks);
    const forward::ReadyForward ready = co_await std::move(starting);
    // Only a reused forward's check stands for the caller's hand-out: a new
    // forward's engine has not been asked yet.
    if (checked && ready.reused) *checked = std::move(answered);
    co_return DockerClient::remote(ready.key, ready.url);
  } catch (const forward::ForwardSetupError& e) {
    failed.emplace(RemoteClientError::Kind::Connection, e.what());
  }
  throw *failed;
}

}  // namespace tidewharf::gui::state
