#pragma once

// The desktop program's one shared state: a fixed list of sections, each a
// shared handle to its own lock (or to an object that needs none). The
// record itself is never locked; a copy is cheap and works on the same data.
// Accessors hold one section lock at a time and never across an engine,
// cluster or network call. Where locks are held together the order is fixed:
// forward_clients, docker_handles, runtime_contexts, compose_toolchain_cache,
// client_last_used; daemon_bootstrap_lock before daemon_client_slot;
// local_domain_lock, the proxy's state, the registry, the proxy's tracker.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>

#include "core/async/change_signal.hpp"
#include "core/async/task_set.hpp"
#include "core/backup/active_backup.hpp"
#include "core/engine_cache/engine_cache.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "core/image/pull_tasks.hpp"
#include "core/rpc/daemon_client.hpp"
#include "core/local_domain/registry.hpp"
#include "gui/commands/k8s/k8s_debug_session.hpp"
#include "gui/commands/k8s/k8s_port_forward_info.hpp"
#include "gui/local_domain_proxy/proxy.hpp"
#include "gui/services/dns.hpp"
#include "gui/services/dns_records.hpp"
#include "gui/services/event_storage.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/compose_toolchain.hpp"
#include "gui/state/locked.hpp"
#include "gui/state/managed_engines.hpp"
#include "gui/state/sections.hpp"
#include "gui/state/terminal_registry.hpp"
#include "gui/streams/stream_registry.hpp"
#include "core/trivy/scan_slot.hpp"
#include "forward/target_turns.hpp"

namespace tidewharf::gui::state {

using core::host_resolver::DockerClient;
using core::host_resolver::RuntimeContext;

// The highest engine API version the desktop program speaks; an older
// engine's own version is used instead.
inline constexpr std::string_view kEngineApiVersion = "1.47";

// The host id of the program's own engine connection.
inline constexpr const char* kLocalHostId = "LOCALHOST";

// An SSH connection made through a saved host has that host's id as its
// host id; one made without a saved host has its own key (`client`'s name).
struct CurrentConnection {
  std::string host_id = kLocalHostId;
  DockerClient client = DockerClient::local(kLocalHostId);
};

// The saved host an SSH connection was made through; none for another kind
// or an SSH connection made without one.
std::optional<std::string> saved_host_of(const CurrentConnection& connection);

// One cached registry digest check: the registry's digest, when it was
// stored, and whether the local image was behind it then.
struct DigestCacheEntry {
  std::string remote_digest;
  std::chrono::steady_clock::time_point stored_at;
  bool upgradable = false;
};

// What the daemon bootstrap needs: the shell (to find the executable) and
// the folder that holds the daemon's discovery file.
struct DaemonBootstrapContext {
  std::shared_ptr<shell::AppHandle> app;
  std::filesystem::path data_dir;
};

// An entry of the helper-exec table: a label and the handles of its run.
struct HelperExecEntry {
  std::string label;
  std::shared_ptr<void> client, task, input, cancel;
};

template <class T>
using Section = std::shared_ptr<T>;
using StringMap = std::unordered_map<std::string, std::string>;

struct AppState {
  Section<Blocking<TerminalRegistry>> terminal_registry;                                            // 1
  Section<core::async::ChangeSignal> terminal_changed;                                              // 2
  Section<streams::StreamRegistry> stream_registry;                                                 // 3
  Section<Locked<std::unordered_map<std::string, HelperExecEntry>>> helper_execs;                   // 4
  // Running image pulls by task id, under the registry's own thread mutex.
  Section<core::image::PullTaskRegistry> pull_tasks;                                                // 5
  Section<Locked<std::map<std::string, std::shared_ptr<ForwardClient>>>> forward_clients;           // 6
  // Beside the table: the turns every caller of one SSH target takes at its
  // forward (the calls' host resolution, socket_forward, a saved host's
  // retirement), so a call that comes while another starts the target's
  // forward waits and reuses it.
  Section<forward::TargetTurns> forward_turns;
  Section<Locked<CurrentConnection>> current_connection;                                            // 7
  // Sections 8 and 11 (engine handles by connection key and the instant of
  // each key's last good check) are the engine cache's two tables, each
  // under the cache's own short lock.
  Section<core::engine_cache::EngineClientCache> docker_handles;                                    // 8, 11
  Section<Locked<std::map<std::string, RuntimeContext>>> runtime_contexts;                          // 9
  Section<Locked<std::map<std::string, ComposeToolchainStatus>>> compose_toolchain_cache;           // 10
  Section<services::EventStorage> event_storage;                                                    // 12
  Section<const std::monostate> instance_token;                                                     // 13
  Section<Locked<std::map<std::string, DigestCacheEntry>>> digest_cache;                            // 14
  Section<Locked<std::optional<TunnelManager>>> tunnel_manager_slot;                                // 15
  Section<Locked<std::unordered_map<std::string, KubeClient>>> k8s_clients;                         // 16
  Section<Locked<std::unordered_map<std::string, K8sClusterDetails>>> k8s_cluster_details;          // 17
  Section<Locked<std::optional<std::string>>> active_cluster;                                       // 18
  Section<Locked<std::unordered_map<std::string, std::shared_ptr<Locked<std::shared_ptr<TerminalInputWriter>>>>>>
      k8s_terminal_inputs;                                                                          // 19
  Section<Locked<std::unordered_map<std::string, TerminalSizeSender>>> k8s_terminal_resizers;       // 20
  Section<Locked<StringMap>> k8s_terminal_pods;                                                     // 21
  Section<commands::PortForwardRegistry> k8s_port_forwards;                                         // 22
  Section<core::local_domain::LocalDomainRegistry> local_domain_registry;                            // 23
  // Listening on TIDEWHARF_LOCAL_DOMAIN_PORT (else 80) once a ready record exists.
  Section<local_domain_proxy::LocalDomainProxy> local_domain_proxy;                                 // 24
  Section<core::async::AsyncMutex> local_domain_lock;                                               // 25
  // Cluster DNS: the forwards' records by forward id, the settings, the responder.
  Section<SharedLocked<std::unordered_map<std::string, services::K8sDnsRecord>>> dns_records;      // 26
  Section<Locked<services::DnsConfig>> dns_config;                                                  // 27
  Section<services::DnsService> dns_service;                                                        // 28
  Section<SharedLocked<std::map<std::string, commands::K8sDebugSession>>> k8s_debug_sessions;      // 29
  Section<Blocking<StringMap>> window_labels;                                                       // 30
  Section<core::trivy::TrivyScanSlot> trivy_scan_slot;                                              // 31
  // The app projects an app operation holds, as "HOST_ID:PROJECT": one
  // deploy, redeploy, retry, discard or uninstall per project at a time.
  Section<Blocking<std::set<std::string>>> app_operations;                                          // 32
  Section<SharedLocked<std::shared_ptr<const core::rpc::DaemonClient>>> daemon_client_slot;         // 33
  Section<Locked<std::optional<DaemonBootstrapContext>>> daemon_bootstrap_context;                  // 34
  Section<core::async::AsyncMutex> daemon_bootstrap_lock;                                           // 35
  Section<Locked<std::optional<WslRuntime>>> wsl_runtime_slot;                                      // 36
  // The containers being backed up, by engine key: one backup per container
  // and engine at a time.
  Section<core::backup::ActiveBackupRegistry> active_backups;                                       // 37
  // The Docker Hub API root the Hub commands ask (the public one unless a
  // setting or a test names another).
  Section<Locked<std::string>> docker_hub_api_base;                                                 // 38
  // The long tasks the set-up starts (monitors, sweeps, watchers): the exit
  // stops and awaits them before the runtime goes.
  Section<core::async::TaskSet> long_tasks;                                                         // 39
  // The bounds of SSH connects and forward starts, set before any use.
  Section<const ForwardSettings> forward_settings;                                                  // 40
  // The machine engines' managers by engine.
  Section<ManagedEngineRegistry> managed_engines;                                                   // 41
  // The Kubernetes forwards' back-off unit and watcher interval.
  Section<K8sForwardTiming> k8s_forward_timing;                                                     // 42
};

// Every section in declaration order, with its initial value.
AppState new_app_state();
inline AppState clone_app_state(const AppState& state) { return state; }

// The text every per-connection table stores a connection under.
std::string docker_client_key(const DockerClient& client);

boost::asio::awaitable<DockerClient> current_docker_client(const AppState& state);
// The connection and its host id, read together.
boost::asio::awaitable<CurrentConnection> read_current_connection(const AppState& state);
// A change of the connection key under the same host id resets that host's
// statistics, so nothing measured on the old endpoint shows for the new one.
boost::asio::awaitable<void> set_current_connection(const AppState& state, DockerClient client, std::string host_id);
boost::asio::awaitable<void> store_runtime_context(const AppState& state, std::string key, RuntimeContext context);
// Stores the context first, so a reader of the new connection finds it.
boost::asio::awaitable<void> activate_connection(const AppState& state, std::string host_id, DockerClient client,
                                                 RuntimeContext context);
// Throw CommandError NotFound "Runtime context not found for client <key>".
boost::asio::awaitable<RuntimeContext> runtime_context_for_client(const AppState& state, const DockerClient& client);
boost::asio::awaitable<RuntimeContext> current_runtime_context(const AppState& state);
// Throws CommandError Other "WSL runtime is not initialized".
boost::asio::awaitable<WslRuntime> wsl_runtime(const AppState& state);
// The runtime when the state holds one.
boost::asio::awaitable<std::optional<WslRuntime>> wsl_runtime_if_set(const AppState& state);
boost::asio::awaitable<void> set_wsl_runtime(const AppState& state, WslRuntime runtime);

// The desktop program's own database, "tidewharf.db" in the shell's data
// folder. Throws CommandError Other "Failed to get app data dir: ..." when
// the shell cannot name the folder, else what connect_gui_database throws.
SQLite::Database open_gui_database(const shell::AppHandle& app);

}  // namespace tidewharf::gui::state
