#pragma once

// The live quick tunnels of one process: the table of tunnels, the keys
// whose start is under way, the store file that lets a later start take the
// children back, and the operations that create, close, recover and sweep
// them. Copies share one state.

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/backend_host/lifecycle.hpp"
#include "core/engine/client.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/progress_channel.hpp"
#include "core/tunnel/binary.hpp"
#include "core/tunnel/output.hpp"
#include "core/tunnel/process.hpp"
#include "core/tunnel/store_entry.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::core::tunnel {

struct TunnelKey {
  std::string host_id;
  std::string container_id;
  std::string host_ip;
  std::uint16_t host_port = 0;

  // "host:container:ip:port"
  std::string text() const;
  friend auto operator<=>(const TunnelKey&, const TunnelKey&) = default;
  friend bool operator==(const TunnelKey&, const TunnelKey&) = default;
};

struct TunnelEntry {
  PersistedTunnelEntry record;
  // Present for tunnels this process started: their child, the engine the
  // create reached the container through, and the guard that keeps the
  // daemon from idling out while the tunnel lives.
  std::optional<TunnelProcess> process;
  std::optional<engine::EngineClient> engine_client;
  std::optional<backend_host::ActivityGuard> activity_guard;
};

struct TunnelManagerConfig {
  std::filesystem::path bin_dir;
  std::filesystem::path store_path;
  // How long a child may take to announce its address.
  std::chrono::milliseconds start_timeout = kCloudflaredStartTimeout;
  // The public domain of the announced addresses.
  std::string quick_tunnel_domain = std::string(kQuickTunnelDomain);
  // Installs a missing executable; none: a missing executable stays missing.
  std::shared_ptr<managed_binary::ManagedBinaryInstaller> installer;
};

ipc::TunnelInfo tunnel_info_from_entry(const TunnelKey& key, const TunnelEntry& entry);

// Whether `pid` runs exactly the executable `expected` (byte for byte).
bool process_executable_path(std::uint32_t pid, const std::string& expected);

// The tunnel key of a container event that ends the container ("die",
// "destroy", "stop", "kill"); none for every other event.
std::optional<std::string> container_exit_event_id(const nlohmann::json& event);

using TunnelCreateSender = streaming::ProgressSender<ipc::TunnelCreateProgress, error::CoreApiError>;

// One create: the container of a host and the ports to publish.
struct TunnelCreateInput {
  std::string host_id;
  host_resolver::DockerClient client;
  engine::EngineClient engine;
  ipc::TunnelCreateParams request;
};

class TunnelManager {
 public:
  explicit TunnelManager(TunnelManagerConfig config);

  const TunnelManagerConfig& config() const;
  CloudflaredBinaryContext cloudflared_binary_ctx() const;

  // Every tunnel (no filter) or those of one host, in key order.
  boost::asio::awaitable<std::vector<ipc::TunnelInfo>> list_tunnels_snapshot(std::optional<std::string> host_id) const;

  // Starts the children of the request one after the other and reports each
  // step on `progress`; throws CoreApiError at the first failure (earlier
  // tunnels stay up).
  boost::asio::awaitable<void> create_tunnel(TunnelCreateInput input, TunnelCreateSender& progress,
                                             streaming::CancelReceiver cancel);

  // Writes the table to the store file. Throws CoreApiError.
  boost::asio::awaitable<void> persist_tunnels() const;

  // Takes the entries out of the table, ends their children (a tunnel taken
  // over from an earlier run only after the identity check), rewrites the
  // store file. Throws the store error, else the first stop error.
  boost::asio::awaitable<void> close_tunnels(std::vector<TunnelKey> keys) const;
  boost::asio::awaitable<void> close_tunnel_for_port(std::string host_id, std::string container,
                                                     std::optional<std::string> host_ip, std::uint16_t host_port) const;
  boost::asio::awaitable<void> close_tunnels_for_container(std::string host_id, std::string container) const;
  boost::asio::awaitable<void> close_all_tunnels() const;

  // Takes over the stored tunnels whose process still runs the executable
  // they were started from, then rewrites the store file. Throws CoreApiError.
  boost::asio::awaitable<void> recover_persisted_tunnels() const;

  // What a sweep makes of an inspection that fails other than with 404:
  // stop before anything is closed, or keep that tunnel and judge the rest.
  enum class SweepFailure { StopSweep, KeepTunnel };

  // Closes the tunnels whose container is gone or no longer runs, asking
  // each tunnel's engine. Tunnels taken over from an earlier run are not
  // swept. Throws CoreApiError.
  boost::asio::awaitable<void> sweep_tunnels(SweepFailure on_failure = SweepFailure::StopSweep) const;

  struct Shared;

 private:
  boost::asio::awaitable<ipc::TunnelInfo> start_target(const TunnelCreateInput& input, const ipc::TunnelTarget& target,
                                                       const TunnelKey& key, streaming::CancelReceiver cancel);
  // Watches the child's exit and removes its entry then.
  void spawn_tunnel_exit_monitor(const boost::asio::any_io_executor& executor, TunnelKey key, std::uint32_t pid,
                                 streaming::CancelReceiver exited) const;
  std::shared_ptr<Shared> shared_;
};

// The tunnel_create stream: the create runs in a task of its own; its
// items (and its failure, as the last item) go to the stream runner, which
// takes `run_cancel`. The caller's cancel stops both.
struct TunnelCreateRun {
  streaming::ProgressProducer<ipc::TunnelCreateProgress, error::CoreApiError> producer;
  streaming::CancelReceiver run_cancel;
};
TunnelCreateRun run_tunnel_create(const boost::asio::any_io_executor& executor, TunnelManager manager,
                                  TunnelCreateInput input, streaming::CancelReceiver cancel);

// What an exit event of a container does to its tunnels: those of every
// host with a tunnel of that container id are closed, host by host in byte
// order. A host whose closing fails is logged ("Failed to close container
// tunnels for {id}: {error}") and the next is still tried; never throws.
boost::asio::awaitable<void> close_exited_container_tunnels(TunnelManager manager, std::string container_id);

}  // namespace tidewharf::core::tunnel
