/*
 * Builds the daemon's context at start and makes the services that hang off it.
 * build_daemon_context fills one DaemonShared with the release feed, the providers and the WSL
 * engine, then wraps it with a fresh token and the start time. The tunnel manager is left out
 * there and made on first request under its own mutex, while each managed-binary context gets a
 * new feed client.
 */
#include "daemon/context.hpp"

#include <array>
#include <chrono>
#include <system_error>

#include "core/db/timestamp.hpp"
#include "daemon/adapters/ssh_forward.hpp"
#include "daemon/adapters/wsl.hpp"
#include "core/managed_binary/feed_env.hpp"
#include "core/managed_binary/release_installer.hpp"
#include "daemon/daemon_error.hpp"
#include "daemon/settings.hpp"
#include "daemon/wsl_engine.hpp"
#include "platform/secure_random.hpp"

namespace tidewharf::daemon {

std::string make_bearer_token() {
  std::array<unsigned char, 32> bytes{};
  try {
    platform::fill_secure_random(bytes);
  } catch (const std::system_error&) {
    throw DaemonError("failed to make the daemon token", {"the secure random source failed"});
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high four bits go first, so byte 0xA7 becomes "a7" and 32 bytes always give 64 digits.
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0F]);
  }
  return token;
}

core::tunnel::TunnelManager daemon_tunnel_manager(const DaemonContext& context) {
  DaemonShared& shared = context.shared();
  // Held over the check, the creation and the copy made by the return, so two first callers cannot
  // each build a manager.
  std::lock_guard lock(shared.tunnel_mutex);
  if (!shared.tunnel_manager) {
    auto installer = std::make_shared<core::managed_binary::ReleaseInstaller>(
        [feed = shared.release_feed] { return std::make_shared<const core::managed_binary::ReleaseFeedClient>(feed); });
    shared.tunnel_manager.emplace(core::tunnel::TunnelManagerConfig{.bin_dir = context.data_dir() / "bin",
                                                                    .store_path = context.data_dir() / "tunnels.daemon.json",
                                                                    .start_timeout = shared.tunnel_start_timeout,
                                                                    .installer = std::move(installer)});
  }
  return *shared.tunnel_manager;
}

core::managed_binary::ManagedBinaryContext daemon_managed_binary_context(const DaemonContext& context) {
  return {context.data_dir(), std::make_shared<const core::managed_binary::ReleaseFeedClient>(context.shared().release_feed)};
}

DaemonContext build_daemon_context(std::filesystem::path data_dir, DbHandle db) {
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  auto shared = std::make_shared<DaemonShared>();
  shared->release_feed = core::managed_binary::read_release_feed_env();
  adapters::install_ssh_forward_provider(*shared);
  // Must come before the return below, which moves data_dir away.
  shared->wsl_engine = new_daemon_wsl_runtime(data_dir);
  adapters::install_wsl_providers(*shared);
  return DaemonContext(std::move(data_dir), make_bearer_token(), core::db::format_rfc3339_utc(now),
                       std::move(shared), std::move(db));
}

}  // namespace tidewharf::daemon
