/*
 * Builds the program's shared state and provides the coroutines that read and switch its current
 * connection, runtime contexts and WSL runtime. Readers copy a value out under its section's lock
 * and work on the copy, so no lock outlives the accessor. Connections and contexts live in
 * separate sections tied together by the client's key: activation stores the context under that
 * key and then switches the connection, and a lookup derives the same key from the client it is
 * given.
 */
#include "gui/state/app_state.hpp"
#include "gui/state/app_data_dir.hpp"

#include "core/container/host_stats_registry.hpp"
#include "core/hub/client.hpp"
#include "core/db/gui_database.hpp"
#include "core/error/command_error.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;
using core::error::CommandError;

// Allocates each section, since a default-built AppState holds only null pointers that the
// accessors would dereference. A new section in the struct needs its line here too.
AppState new_app_state() {
  AppState s;
  s.terminal_registry = std::make_shared<Blocking<TerminalRegistry>>();
  // Written without the section's lock, as nobody else can hold this state before it is returned.
  s.terminal_registry->value = new_terminal_registry();
  s.terminal_changed = std::make_shared<core::async::ChangeSignal>();
  s.stream_registry = std::make_shared<streams::StreamRegistry>();
  // Here and below, decltype(...)::element_type takes the type from the section's declaration in
  // the header, so changing it there needs no change here.
  s.helper_execs = std::make_shared<decltype(s.helper_execs)::element_type>();
  s.pull_tasks = std::make_shared<core::image::PullTaskRegistry>();
  s.forward_clients = std::make_shared<decltype(s.forward_clients)::element_type>();
  s.forward_turns = std::make_shared<forward::TargetTurns>();
  s.current_connection = std::make_shared<Locked<CurrentConnection>>();
  s.docker_handles = std::make_shared<core::engine_cache::EngineClientCache>(
      core::engine_cache::EngineClientCache::Options{.check = core::engine_cache::EngineClientCache::Check::Version,
                                                    .pinned_version = std::string(kEngineApiVersion)});
  s.runtime_contexts = std::make_shared<decltype(s.runtime_contexts)::element_type>();
  s.compose_toolchain_cache = std::make_shared<decltype(s.compose_toolchain_cache)::element_type>();
  s.event_storage = std::make_shared<services::EventStorage>();
  // Carries no data: what copies of one state share, and a separately built state does not, is
  // this object's address.
  s.instance_token = std::make_shared<const std::monostate>();
  s.digest_cache = std::make_shared<decltype(s.digest_cache)::element_type>();
  s.tunnel_manager_slot = std::make_shared<decltype(s.tunnel_manager_slot)::element_type>();
  s.k8s_clients = std::make_shared<decltype(s.k8s_clients)::element_type>();
  s.k8s_cluster_details = std::make_shared<decltype(s.k8s_cluster_details)::element_type>();
  s.active_cluster = std::make_shared<decltype(s.active_cluster)::element_type>();
  s.k8s_terminal_inputs = std::make_shared<decltype(s.k8s_terminal_inputs)::element_type>();
  s.k8s_terminal_resizers = std::make_shared<decltype(s.k8s_terminal_resizers)::element_type>();
  s.k8s_terminal_pods = std::make_shared<decltype(s.k8s_terminal_pods)::element_type>();
  s.k8s_port_forwards = std::make_shared<decltype(s.k8s_port_forwards)::element_type>();
  s.local_domain_registry = std::make_shared<decltype(s.local_domain_registry)::element_type>();
  // The port setting is read here, once, when the state is built.
  s.local_domain_proxy = std::make_shared<local_domain_proxy::LocalDomainProxy>(
      std::make_shared<local_domain_listener::SocketListenerPlatform>(local_domain_listener::local_domain_port_setting()));
  s.local_domain_lock = std::make_shared<core::async::AsyncMutex>();
  s.dns_records = std::make_shared<decltype(s.dns_records)::element_type>();
  s.dns_config = std::make_shared<Locked<services::DnsConfig>>();
  // Takes the port of a default DnsConfig; a later change to the dns_config section does not reach
  // this argument.
  s.dns_service = std::make_shared<services::DnsService>(services::DnsConfig{}.port);
  s.k8s_debug_sessions = std::make_shared<decltype(s.k8s_debug_sessions)::element_type>();
  s.window_labels = std::make_shared<decltype(s.window_labels)::element_type>();
  s.trivy_scan_slot = std::make_shared<core::trivy::TrivyScanSlot>();
  s.app_operations = std::make_shared<decltype(s.app_operations)::element_type>();
  s.daemon_client_slot = std::make_shared<decltype(s.daemon_client_slot)::element_type>();
  s.daemon_bootstrap_context = std::make_shared<decltype(s.daemon_bootstrap_context)::element_type>();
  s.daemon_bootstrap_lock = std::make_shared<core::async::AsyncMutex>();
  s.wsl_runtime_slot = std::make_shared<decltype(s.wsl_runtime_slot)::element_type>();
  s.active_backups = core::backup::make_active_backup_registry();

  s.docker_hub_api_base = std::make_shared<Locked<std::string>>();
  // The section starts as an empty string, so the public root has to be filled in before the state
  // is handed out.
  s.docker_hub_api_base->value = std::string(core::hub::kDockerHubApiBase);
  s.long_tasks = std::make_shared<core::async::TaskSet>();
  s.forward_settings = std::make_shared<const ForwardSettings>();
  s.managed_engines = std::make_shared<ManagedEngineRegistry>();
  s.k8s_forward_timing = std::make_shared<K8sForwardTiming>();
  return s;
}

// Uses the engine cache's own key function, so a client has the same key in this state's tables as
// in the cache.
std::string docker_client_key(const DockerClient& client) { return core::engine_cache::client_key(client); }

// The copy is made while the guard is still held, so host id and client always belong to the same
// switch.
asio::awaitable<CurrentConnection> read_current_connection(const AppState& state) {
  auto guard = co_await state.current_connection->mutex.lock();
  co_return state.current_connection->value;
}

asio::awaitable<DockerClient> current_docker_client(const AppState& state) {
  CurrentConnection current = co_await read_current_connection(state);
  co_return std::move(current.client);
}

// Tells the two SSH cases apart by comparing names: a remote client named "k1" under host id "k1"
// has no saved host, while the same client under host id "h7" gives "h7".
std::optional<std::string> saved_host_of(const CurrentConnection& connection) {
  if (connection.client.kind() != DockerClient::Kind::Remote) return std::nullopt;
  if (connection.host_id == connection.client.name()) return std::nullopt;
  return connection.host_id;
}

asio::awaitable<void> set_current_connection(const AppState& state, DockerClient client, std::string host_id) {
  bool endpoint_changed = false;
  {
    auto guard = co_await state.current_connection->mutex.lock();
    CurrentConnection& current = state.current_connection->value;
    // Must run before the assignments below, which overwrite the old client. A different host id
    // leaves the flag false: going from host A to host B resets nothing, but A with a new key
    // resets A.
    if (current.host_id == host_id) endpoint_changed = docker_client_key(current.client) != docker_client_key(client);
    // Copied, not moved, because the reset below still needs the id.
    current.host_id = host_id;
    current.client = std::move(client);
  }
  // Runs after the block has released the connection lock, so the statistics registry is never
  // entered with it held.
  if (endpoint_changed) core::container::HostStatsRegistry::instance().reset(host_id);
}

asio::awaitable<void> store_runtime_context(const AppState& state, std::string key, RuntimeContext context) {
  auto guard = co_await state.runtime_contexts->mutex.lock();
  // Replaces an earlier context under the same key, so activating a connection again refreshes it.
  state.runtime_contexts->value.insert_or_assign(std::move(key), std::move(context));
}

asio::awaitable<void> activate_connection(const AppState& state, std::string host_id, DockerClient client,
                                          RuntimeContext context) {
  // Taken before the client is moved into the switch below, after which it could no longer give
  // its key.
  std::string key = docker_client_key(client);
  co_await store_runtime_context(state, std::move(key), std::move(context));
  co_await set_current_connection(state, std::move(client), std::move(host_id));
}

// Returns a copy, so a later store under the key does not change what the caller holds. The lock's
// block ends before the throw.
asio::awaitable<RuntimeContext> runtime_context_for_client(const AppState& state, const DockerClient& client) {
  const std::string key = docker_client_key(client);
  {
    auto guard = co_await state.runtime_contexts->mutex.lock();
    auto& table = state.runtime_contexts->value;
    if (auto it = table.find(key); it != table.end()) co_return it->second;
  }
  throw CommandError(CommandError::Kind::NotFound, "Runtime context not found for client " + key);
}

asio::awaitable<RuntimeContext> current_runtime_context(const AppState& state) {
  // The two locks are taken one after the other. If the connection switches in between, the result
  // is still the context of the client read here.
  DockerClient client = co_await current_docker_client(state);
  co_return co_await runtime_context_for_client(state, client);
}

asio::awaitable<std::optional<WslRuntime>> wsl_runtime_if_set(const AppState& state) {
  auto guard = co_await state.wsl_runtime_slot->mutex.lock();
  co_return state.wsl_runtime_slot->value;
}

asio::awaitable<WslRuntime> wsl_runtime(const AppState& state) {
  std::optional<WslRuntime> runtime = co_await wsl_runtime_if_set(state);
  if (!runtime) throw CommandError::other("WSL runtime is not initialized");
  // Moves out of the local copy only; the slot keeps its runtime for the next caller.
  co_return std::move(*runtime);
}

asio::awaitable<void> set_wsl_runtime(const AppState& state, WslRuntime runtime) {
  auto guard = co_await state.wsl_runtime_slot->mutex.lock();
  state.wsl_runtime_slot->value = std::move(runtime);
}

// The database is returned by value, so the caller owns the connection, which closes when that
// object is destroyed.
SQLite::Database open_gui_database(const shell::AppHandle& app) {
  return core::db::connect_gui_database(app_data_dir_of(app) / "tidewharf.db");
}

}  // namespace tidewharf::gui::state
