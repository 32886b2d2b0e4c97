#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <optional>
#include <string>

#include "core/backup/active_backup.hpp"
#include "core/engine_cache/engine_cache.hpp"
#include "core/host_resolver/resolver.hpp"
#include "core/image/pull_tasks.hpp"
#include "core/managed_binary/installer.hpp"
#include "core/notifier/transport_settings.hpp"
#include "core/rpc/context.hpp"
#include "core/tunnel/manager.hpp"
#include "core/wsl/runtime.hpp"
#include "daemon/fleet/broker.hpp"
#include "daemon/trivy_scan_slot.hpp"
#include "forward/forward_registry.hpp"

namespace tidewharf::core::db {
class DbWorker;
}  // namespace tidewharf::core::db

namespace tidewharf::daemon {

// The daemon's one database connection, owned by its worker thread; the
// thread ends when the last handle is released.
using DbHandle = std::shared_ptr<core::db::DbWorker>;

// What the scheduler worker hands the RPC layer when it starts: its run-now
// sender and the kinds its handlers run. Unset until then (no sender, no
// kinds).
class SchedulerSlots {
 public:
  void attach(core::rpc::SchedulerRunNowSender sender, std::unordered_set<ipc::TaskKind> kinds) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
    kinds_ = std::move(kinds);
  }
  std::optional<core::rpc::SchedulerRunNowSender> sender() const {
    std::lock_guard lock(mutex_);
    return sender_;
  }
  std::unordered_set<ipc::TaskKind> kinds() const {
    std::lock_guard lock(mutex_);
    return kinds_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<core::rpc::SchedulerRunNowSender> sender_;
  std::unordered_set<ipc::TaskKind> kinds_;
};

// The daemon-wide services every copy of the context shares. Each subsystem
// adds its service here (tunnel manager, registries, the scheduler's run-now
// sender) as it is built.
struct DaemonShared {
  // The engine handles of every request, for the whole process.
  core::engine_cache::EngineClientCache engine_clients;
  // What host resolution asks of the WSL2 engine and the SSH forward; an
  // operation left empty answers a text naming what is missing.
  core::host_resolver::HostResolverEnv host_providers;
  // The SSH forwards to the engines of saved SSH hosts, by target text.
  std::shared_ptr<forward::ForwardRegistry> forwards = std::make_shared<forward::ForwardRegistry>();
  // Their time bounds (shortened by tests).
  forward::ForwardLimits forward_limits;
  // Fired as the daemon stops: an SSH connect under way then ends, and
  // none begins.
  std::shared_ptr<forward::ConnectStop> connect_stop = std::make_shared<forward::ConnectStop>();
  // The running image pulls by their task id.
  std::shared_ptr<core::image::PullTaskRegistry> pull_registry = std::make_shared<core::image::PullTaskRegistry>();
  // Every observation of a host holds its guard: one per host, five at once.
  fleet::ObservationBroker observation_broker{fleet::kObservationPermits};
  // The epoch of the last fleet round started; the first round is 1.
  std::atomic<std::uint64_t> fleet_round_epoch{0};
  // The backups running in this process, by host and container.
  core::backup::ActiveBackupRegistryHandle backup_helpers = core::backup::make_active_backup_registry();
  // The managed WSL2 engine; build_daemon_context puts the data folder's in.
  core::wsl::WslRuntime wsl_engine{core::wsl::WslRuntimeConfig{}, nullptr};
  // The notification services' endpoints and time-outs (tests point them at
  // stand-ins).
  core::notifier::TransportSettings notification_transports;
  // The daemon's live tunnels, made on first use (daemon_tunnel_manager).
  std::mutex tunnel_mutex;
  std::optional<core::tunnel::TunnelManager> tunnel_manager;
  // Settings of the tunnels a manager is made with (shortened by tests).
  std::chrono::milliseconds tunnel_start_timeout = core::tunnel::kCloudflaredStartTimeout;
  // Where managed tools (the scanner, the tunnel executable) come from:
  // build_daemon_context reads it from the environment.
  core::managed_binary::ReleaseFeedClient release_feed;

  SchedulerSlots scheduler_slots;

  // At most one vulnerability scan at a time; the shutdown cancels it.
  TrivyScanSlotRef trivy_scan_slot = std::make_shared<TrivyScanSlot>();
};

// The execution context of the daemon process. Copies are cheap: the texts
// and the path are copied, every service is shared.
class DaemonContext {
 public:
  DaemonContext(std::filesystem::path data_dir, std::string token, std::string started_at,
                std::shared_ptr<DaemonShared> shared, DbHandle db)
      : data_dir_(std::move(data_dir)),
        token_(std::move(token)),
        started_at_(std::move(started_at)),
        shared_(std::move(shared)),
        db_(std::move(db)) {}

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The bearer token of this run; it reaches clients only through the
  // discovery file and is never logged.
  const std::string& token() const { return token_; }
  const std::string& started_at() const { return started_at_; }
  DaemonShared& shared() const { return *shared_; }
  const DbHandle& db() const { return db_; }

 private:
  std::filesystem::path data_dir_;
  std::string token_;
  std::string started_at_;
  std::shared_ptr<DaemonShared> shared_;
  DbHandle db_;
};

// A fresh token (random bytes from the system's secure source, as lower-case
// hex) and the start time (RFC 3339, UTC, "+00:00").
DaemonContext build_daemon_context(std::filesystem::path data_dir, DbHandle db);

inline DaemonContext clone_daemon_context(const DaemonContext& context) { return context; }

// The daemon's tunnel manager: tool folder "bin" and store file
// "tunnels.daemon.json" in the data folder. Every call gives a copy of the
// one manager.
core::tunnel::TunnelManager daemon_tunnel_manager(const DaemonContext& context);

// The managed tools' context: the data folder and a fresh feed client.
core::managed_binary::ManagedBinaryContext daemon_managed_binary_context(const DaemonContext& context);

// 32 bytes from the system's secure random source as 64 hex digits. Throws
// DaemonError when the source fails.
std::string make_bearer_token();

}  // namespace tidewharf::daemon
