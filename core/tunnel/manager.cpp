#include "core/tunnel/manager.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include <boost/asio/this_coro.hpp>

#include "core/async/blocking.hpp"
#include "core/async/spawn.hpp"
#include "core/engine/container_calls.hpp"
#include "core/tunnel/manager_state.hpp"
#include "core/tunnel/selection.hpp"
#include "core/tunnel/store.hpp"
#include "core/tunnel/tunnel_log.hpp"
#include "platform/process.hpp"

namespace tidewharf::core::tunnel {

namespace asio = boost::asio;
using error::CoreApiError;

namespace {

TunnelKey key_of(const PersistedTunnelEntry& record) {
  return {record.host_id, record.container_id, record.host_ip, record.host_port};
}

// Removes the entry of a child that exited, unless it was replaced or
// closed meanwhile, and rewrites the store file.
asio::awaitable<void> tunnel_exit_monitor(TunnelManager manager, std::shared_ptr<TunnelManager::Shared> shared,
                                          TunnelKey key, std::uint32_t pid, streaming::CancelReceiver exited) {
  co_await exited.wait();
  bool removed = false;
  {
    auto guard = co_await shared->state_lock.lock();
    auto it = shared->tunnels.find(key);
    if (it != shared->tunnels.end() && it->second.process && it->second.record.pid == pid) {
      shared->tunnels.erase(it);
      removed = true;
    }
  }
  if (!removed) co_return;
  try {
    co_await manager.persist_tunnels();
  } catch (const CoreApiError& e) {
    // The next change of the table writes the file again; the monitor has
    // nobody to report to but the log.
    tunnel_log()->debug("rewrite of the tunnel store after an exit failed: {}", e.what());
  }
}

// The sweep's verdict on one inspect answer: true when the tunnel is to close.
bool container_is_gone(const nlohmann::json& inspect) {
  auto state_it = inspect.find("State");
  if (state_it == inspect.end() || !state_it->is_object()) return true;
  const nlohmann::json& state = *state_it;
  if (auto dead = state.find("Dead"); dead != state.end() && dead->is_boolean() && dead->get<bool>()) return true;
  if (auto running = state.find("Running"); running != state.end() && running->is_boolean() && !running->get<bool>()) {
    return true;
  }
  if (auto status = state.find("Status"); status != state.end() && status->is_string()) {
    const std::string& text = status->get_ref<const std::string&>();
    return text == "removing" || text == "exited" || text == "dead";
  }
  return false;
}

}  // namespace

std::string TunnelKey::text() const {
  return host_id + ":" + container_id + ":" + host_ip + ":" + std::to_string(host_port);
}

ipc::TunnelInfo tunnel_info_from_entry(const TunnelKey& key, const TunnelEntry& entry) {
  const PersistedTunnelEntry& r = entry.record;
  return ipc::TunnelInfo{.id = key.text(),
                         .host_id = r.host_id,
                         .container_id = r.container_id,
                         .container_name = r.container_name,
                         .host_ip = r.host_ip,
                         .host_port = r.host_port,
                         .container_port = r.container_port,
                         .url = r.url,
                         .pid = r.pid,
                         .created_at = r.created_at,
                         .managed = entry.process.has_value()};
}

bool process_executable_path(std::uint32_t pid, const std::string& expected) {
  const auto running = platform::process_executable(static_cast<pid_t>(pid));
  return running && *running == expected;
}

std::optional<std::string> container_exit_event_id(const nlohmann::json& event) {
  if (!event.is_object()) return std::nullopt;
  auto type = event.find("Type");
  if (type == event.end() || *type != "container") return std::nullopt;
  auto action = event.find("Action");
  if (action == event.end() || !action->is_string()) return std::nullopt;
  const std::string& text = action->get_ref<const std::string&>();
  if (text != "die" && text != "destroy" && text != "stop" && text != "kill") return std::nullopt;
  auto actor = event.find("Actor");
  if (actor == event.end() || !actor->is_object()) return std::nullopt;
  auto id = actor->find("ID");
  if (id == actor->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

asio::awaitable<void> close_exited_container_tunnels(TunnelManager manager, std::string container_id) {
  const std::optional<std::string> every_host;
  const auto listed = co_await manager.list_tunnels_snapshot(every_host);
  std::set<std::string> hosts;
  for (const auto& info : listed) {
    if (info.container_id == container_id) hosts.insert(info.host_id);
  }
  for (const std::string& host : hosts) {
    try {
      co_await manager.close_tunnels_for_container(host, container_id);
    } catch (const std::exception& e) {
      tunnel_log()->warn("Failed to close container tunnels for {}: {}", container_id, e.what());
    }
  }
}

TunnelManager::TunnelManager(TunnelManagerConfig config) : shared_(std::make_shared<Shared>(std::move(config))) {}

const TunnelManagerConfig& TunnelManager::config() const { return shared_->config; }

CloudflaredBinaryContext TunnelManager::cloudflared_binary_ctx() const {
  return {shared_->config.bin_dir, shared_->config.installer};
}

asio::awaitable<std::vector<ipc::TunnelInfo>> TunnelManager::list_tunnels_snapshot(
    std::optional<std::string> host_id) const {
  std::vector<ipc::TunnelInfo> infos;
  auto guard = co_await shared_->state_lock.lock();
  for (const auto& [key, entry] : shared_->tunnels) {
    if (host_id && key.host_id != *host_id) continue;
    infos.push_back(tunnel_info_from_entry(key, entry));
  }
  co_return infos;
}

void TunnelManager::spawn_tunnel_exit_monitor(const asio::any_io_executor& executor, TunnelKey key, std::uint32_t pid,
                                              streaming::CancelReceiver exited) const {
  async::spawn_logged(executor, tunnel_exit_monitor(*this, shared_, std::move(key), pid, std::move(exited)),
                      "tunnel exit monitor");
}

asio::awaitable<void> TunnelManager::persist_tunnels() const {
  auto persist_guard = co_await shared_->persist_lock.lock();
  std::vector<PersistedTunnelEntry> records;
  {
    auto guard = co_await shared_->state_lock.lock();
    for (const auto& [key, entry] : shared_->tunnels) records.push_back(entry.record);
  }
  std::stable_sort(records.begin(), records.end(), [](const PersistedTunnelEntry& a, const PersistedTunnelEntry& b) {
    return std::tie(a.host_id, a.container_id, a.host_ip, a.host_port, a.container_port, a.pid) <
           std::tie(b.host_id, b.container_id, b.host_ip, b.host_port, b.container_port, b.pid);
  });
  const std::filesystem::path path = shared_->config.store_path;
  auto write = [path, records = std::move(records)] {
    write_tunnel_store(path, records);
    return true;
  };
  co_await async::run_blocking(std::move(write));
}

asio::awaitable<void> TunnelManager::close_tunnels(std::vector<TunnelKey> keys) const {
  if (keys.empty()) co_return;
  std::vector<TunnelEntry> removed;
  {
    auto guard = co_await shared_->state_lock.lock();
    for (const TunnelKey& key : keys) {
      auto it = shared_->tunnels.find(key);
      if (it == shared_->tunnels.end()) continue;
      removed.push_back(std::move(it->second));
      shared_->tunnels.erase(it);
    }
  }
  std::exception_ptr stop_failure;
  for (TunnelEntry& entry : removed) {
    if (entry.process) {
      entry.process->stop();
      try {
        co_await entry.process->join();
      } catch (const CoreApiError&) {
        if (!stop_failure) stop_failure = std::current_exception();
      }
      continue;
    }
    const std::uint32_t pid = entry.record.pid;
    const std::string expected = entry.record.cloudflared_path;
    // A child of an earlier run: only a process that still runs that
    // executable and still leads its own group is ended, group and all.
    auto end_child = [pid, expected] {
      if (process_executable_path(pid, expected) && platform::leads_process_group(static_cast<pid_t>(pid))) {
        platform::kill_process_tree(static_cast<pid_t>(pid));
      }
      return true;
    };
    co_await async::run_blocking(std::move(end_child));
  }
  removed.clear();
  co_await persist_tunnels();
  if (stop_failure) std::rethrow_exception(stop_failure);
}

asio::awaitable<void> TunnelManager::close_tunnel_for_port(std::string host_id, std::string container,
                                                           std::optional<std::string> host_ip,
                                                           std::uint16_t host_port) const {
  std::optional<TunnelKey> found;
  {
    auto guard = co_await shared_->state_lock.lock();
    for (const auto& [key, entry] : shared_->tunnels) {
      if (key.host_id != host_id || key.host_port != host_port) continue;
      if (!record_names_container(entry.record, container)) continue;
      if (host_ip && key.host_ip != *host_ip) continue;
      found = key;
      break;
    }
  }
  if (!found) co_return;
  std::vector<TunnelKey> keys;
  keys.push_back(std::move(*found));
  co_await close_tunnels(std::move(keys));
}

asio::awaitable<void> TunnelManager::close_tunnels_for_container(std::string host_id, std::string container) const {
  std::vector<TunnelKey> keys;
  {
    auto guard = co_await shared_->state_lock.lock();
    keys = select_container_tunnel_keys(shared_->tunnels, host_id, container);
  }
  co_await close_tunnels(std::move(keys));
}

asio::awaitable<void> TunnelManager::close_all_tunnels() const {
  std::vector<TunnelKey> keys;
  {
    auto guard = co_await shared_->state_lock.lock();
    for (const auto& [key, entry] : shared_->tunnels) keys.push_back(key);
  }
  co_await close_tunnels(std::move(keys));
}

asio::awaitable<void> TunnelManager::recover_persisted_tunnels() const {
  const std::filesystem::path path = shared_->config.store_path;
  // Named, not a temporary inside co_await: GCC destroys such a lambda's
  // captures twice.
  auto load = [path] { return load_persisted_entries(path); };
  auto records = co_await async::run_blocking(std::move(load));
  std::map<TunnelKey, TunnelEntry> recovered;
  for (PersistedTunnelEntry& record : records) {
    const std::uint32_t pid = record.pid;
    const std::string expected = record.cloudflared_path;
    auto check = [pid, expected] { return process_executable_path(pid, expected); };
    const bool alive = co_await async::run_blocking(std::move(check));
    if (!alive) continue;
    TunnelKey key = key_of(record);
    recovered.insert_or_assign(std::move(key), TunnelEntry{.record = std::move(record)});
  }
  {
    auto guard = co_await shared_->state_lock.lock();
    shared_->tunnels = std::move(recovered);
    shared_->starting.clear();
  }
  co_await persist_tunnels();
}

asio::awaitable<void> TunnelManager::sweep_tunnels(SweepFailure on_failure) const {
  struct Watched {
    TunnelKey key;
    std::string container_id;
    engine::EngineClient engine;
  };
  std::vector<Watched> watched;
  {
    auto guard = co_await shared_->state_lock.lock();
    for (const auto& [key, entry] : shared_->tunnels) {
      if (entry.engine_client) watched.push_back({key, entry.record.container_id, *entry.engine_client});
    }
  }
  std::vector<TunnelKey> gone;
  for (Watched& item : watched) {
    try {
      nlohmann::json inspect = co_await engine::inspect_container_raw(item.engine, item.container_id);
      if (container_is_gone(inspect)) gone.push_back(item.key);
    } catch (const CoreApiError& e) {
      // Only the engine's 404 says the container is gone; any other failure
      // says nothing about it.
      const engine::EngineError* docker = e.docker();
      const bool missing = docker && docker->kind() == engine::EngineError::Kind::Api && docker->status() == 404;
      if (!missing && on_failure == SweepFailure::StopSweep) throw;
      if (missing) gone.push_back(item.key);
    }
  }
  co_await close_tunnels(std::move(gone));
}

}  // namespace tidewharf::core::tunnel
