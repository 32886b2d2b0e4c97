#include "gui/lifecycle/maintenance.hpp"

#include <cstdint>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/managed_binary/feed_env.hpp"
#include "core/managed_binary/release_installer.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/lifecycle.hpp"
#include "gui/lifecycle/lifecycle_log.hpp"
#include "gui/state/state_services.hpp"
#include "platform/wsl_tools.hpp"

namespace tidewharf::gui::lifecycle {

namespace asio = boost::asio;
using core::error::CoreApiError;

asio::awaitable<void> run_every(std::chrono::milliseconds period, std::function<asio::awaitable<void>()> pass) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::chrono::steady_clock::time_point due = std::chrono::steady_clock::now();
  for (;;) {
    co_await pass();
    due += period;
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

std::filesystem::path wsl_rootfs_path(const std::filesystem::path& resource_dir) {
  return resource_dir / "resources" / "alpine-rootfs.tar.gz";
}

state::WslRuntime new_wsl_runtime(const std::filesystem::path& data_dir, const std::filesystem::path& rootfs) {
  return state::WslRuntime({data_dir, rootfs, {}},
                           std::make_shared<core::wsl::SystemWslCommandRunner>(platform::wsl_tools_dir()));
}

asio::awaitable<void> recover_wsl_daemon_at_startup(state::WslRuntime runtime) {
  std::optional<std::uint16_t> adopted;
  try {
    adopted = co_await core::wsl::recover_wsl_engine(runtime);
  } catch (const CoreApiError&) {
    // A file that cannot be read or removed stays for the engine commands,
    // which report it when they need it.
    co_return;
  }
  if (adopted) lifecycle_lib_log()->info("Recovered WSL2 daemon on port {}", *adopted);
}

namespace {

// The feed settings are read anew for each install, as the daemon's are at
// its start.
std::shared_ptr<core::managed_binary::ManagedBinaryInstaller> desktop_release_installer() {
  return std::make_shared<core::managed_binary::ReleaseInstaller>([] {
    return std::make_shared<const core::managed_binary::ReleaseFeedClient>(core::managed_binary::read_release_feed_env());
  });
}

struct RemovedForward {
  std::string key;
  std::shared_ptr<state::ForwardClient> client;
};

}  // namespace

asio::awaitable<void> idle_forward_client_pass(const state::AppState& state, const MonotonicClock& now) {
  std::string current;
  {
    auto guard = co_await state.current_connection->mutex.lock();
    current = state::docker_client_key(state.current_connection->value.client);
  }
  std::vector<RemovedForward> removed;
  {
    // The state's fixed order: the forward clients, then the per-connection
    // tables (the engine handles and their last use keep their own short
    // locks).
    auto forwards = co_await state.forward_clients->mutex.lock();
    auto contexts = co_await state.runtime_contexts->mutex.lock();
    auto toolchains = co_await state.compose_toolchain_cache->mutex.lock();
    const std::chrono::steady_clock::time_point at = now();
    auto& table = state.forward_clients->value;
    for (auto it = table.begin(); it != table.end();) {
      const std::optional<std::chrono::steady_clock::time_point> used = state.docker_handles->last_used(it->first);
      const bool idle = !used || at - *used > kIdleForwardLimit;
      if (it->first == current || !idle) {
        ++it;
        continue;
      }
      state.docker_handles->remove_engine_client(it->first, /*last_used=*/true);
      state.runtime_contexts->value.erase(it->first);
      state.compose_toolchain_cache->value.erase(it->first);
      removed.push_back(RemovedForward{it->first, std::move(it->second)});
      it = table.erase(it);
    }
  }
  for (RemovedForward& entry : removed) {
    std::optional<std::string> failure;
    try {
      co_await entry.client->close();
    } catch (const std::exception& e) {
      // The client is gone from the table either way; it is not retried.
      failure = e.what();
    }
    if (failure) {
      lifecycle_state_log()->warn("Failed to close idle forward client {}: {}", entry.key, *failure);
    } else {
      lifecycle_state_log()->info("Cleaned up idle forward client: {}", entry.key);
    }
  }
}

asio::awaitable<void> idle_forward_client_cleanup(state::AppState state, MonotonicClock now,
                                                  std::chrono::milliseconds period) {
  std::function<asio::awaitable<void>()> pass = [state, now]() { return idle_forward_client_pass(state, now); };
  co_await run_every(period, std::move(pass));
}

asio::awaitable<void> tunnel_exit_watch_pass(const state::AppState& state) {
  const std::optional<state::TunnelManager> manager = co_await state::tunnel_manager_if_set(state);
  if (!manager) co_return;
  std::optional<std::string> failure;
  try {
    co_await manager->sweep_tunnels(state::TunnelManager::SweepFailure::KeepTunnel);
  } catch (const CoreApiError& e) {
    failure = e.what();
  }
  if (failure) lifecycle_lib_log()->warn("Tunnel sweep failed: {}", *failure);
}

asio::awaitable<void> tunnel_exit_watch_task(state::AppState state, std::chrono::milliseconds period) {
  std::function<asio::awaitable<void>()> pass = [state]() { return tunnel_exit_watch_pass(state); };
  co_await run_every(period, std::move(pass));
}

asio::awaitable<void> close_exited_container_tunnels(state::AppState state, std::string container_id) {
  const std::optional<state::TunnelManager> manager = co_await state::tunnel_manager_if_set(state);
  if (!manager) co_return;
  // Every host's tunnels, so a container id known on several hosts is
  // closed on each (sorted, each host once).
  const std::optional<std::string> every_host;
  const std::vector<ipc::TunnelInfo> tunnels = co_await manager->list_tunnels_snapshot(every_host);
  std::set<std::string> hosts;
  for (const ipc::TunnelInfo& info : tunnels) {
    if (info.container_id == container_id) hosts.insert(info.host_id);
  }
  for (const std::string& host : hosts) {
    std::optional<std::string> failure;
    try {
      co_await manager->close_tunnels_for_container(host, container_id);
    } catch (const CoreApiError& e) {
      failure = e.what();
    }
    if (failure) lifecycle_state_log()->warn("Failed to close container tunnels for {}: {}", container_id, *failure);
  }
}

asio::awaitable<void> recover_persisted_tunnels(std::filesystem::path data_dir, state::AppState state) {
  std::optional<state::TunnelManager> manager;
  {
    auto guard = co_await state.tunnel_manager_slot->mutex.lock();
    auto& slot = state.tunnel_manager_slot->value;
    if (!slot) {
      slot.emplace(core::tunnel::TunnelManagerConfig{.bin_dir = data_dir / "bin",
                                                     .store_path = data_dir / "tunnels.json",
                                                     .installer = desktop_release_installer()});
    }
    manager = slot;
  }
  std::optional<std::string> failure;
  try {
    co_await manager->recover_persisted_tunnels();
  } catch (const CoreApiError& e) {
    failure = e.what();
  }
  if (failure) lifecycle_lib_log()->warn("Failed to recover persisted tunnels: {}", *failure);
}

}  // namespace tidewharf::gui::lifecycle
