/*
 * Answers each typed RPC request by handing it to the code that owns its family. Containers,
 * images, volumes, networks, system and compose go to the shared core families, while WSL, hosts,
 * tunnels, fleet, alerts, notifications and the hub go to the daemon's own adapters. The one piece
 * of state is a daemon context, from which the data folder, the database handle and the scheduler
 * slots are read at call time. Every dispatch method passes on the callee's awaitable and adds no
 * error handling, so a failure reaches the caller unchanged.
 */
#include "daemon/backend_context.hpp"

#include "daemon/adapters/alerts.hpp"
#include "daemon/adapters/fleet.hpp"
#include "daemon/adapters/host_resolution.hpp"
#include "daemon/adapters/hosts.hpp"
#include "daemon/adapters/hub.hpp"
#include "daemon/adapters/notifications.hpp"
#include "daemon/adapters/tunnels.hpp"
#include "daemon/adapters/wsl.hpp"
#include "core/image/export_journal.hpp"
#include "core/rpc_families/compose.hpp"
#include "core/rpc_families/containers.hpp"
#include "core/rpc_families/images.hpp"
#include "core/rpc_families/networks.hpp"
#include "core/rpc_families/system.hpp"
#include "core/rpc_families/volumes.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace rpc = core::rpc;
using Json = nlohmann::json;

class DaemonBackendContext final : public rpc::BackendExecutionContext {
 public:
  explicit DaemonBackendContext(DaemonContext daemon) : daemon_(std::move(daemon)) {}

  // Yields the HostTarget that the host-bound dispatch methods below take by value. No override
  // here is a coroutine, so the arguments are moved straight into the callee and nothing is
  // awaited at this level.
  asio::awaitable<rpc::HostTarget> resolve_host(std::string host_id) override {
    return adapters::resolve_host_client_for_rpc(daemon_, std::move(host_id));
  }

  asio::awaitable<json::ValueOrText> dispatch_containers(rpc::HostTarget target,
                                                          rpc::ContainerRpcRequest request) override {
    return core::rpc_families::dispatch_containers(std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_images(rpc::HostTarget target, rpc::ImageRpcRequest request) override {
    // The journal folder is derived from this daemon's data folder on each call, as the image
    // family itself knows nothing of the daemon context.
    return core::rpc_families::dispatch_images(core::image::daemon_export_journal_dir(daemon_.data_dir()),
                                               std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_volumes(rpc::HostTarget target, rpc::VolumeRpcRequest request) override {
    return core::rpc_families::dispatch_volumes(std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_networks(rpc::HostTarget target, rpc::NetworkRpcRequest request) override {
    return core::rpc_families::dispatch_networks(std::move(target), std::move(request));
  }
  // The target may be absent, and it is passed on that way: the system family, not this class,
  // must handle a request without a host.
  asio::awaitable<Json> dispatch_system(std::optional<rpc::HostTarget> target,
                                        rpc::SystemRpcRequest request) override {
    return core::rpc_families::dispatch_system(std::move(target), std::move(request));
  }

  asio::awaitable<json::ValueOrText> dispatch_compose(rpc::HostTarget target, rpc::ComposeRpcRequest request) override {
    return core::rpc_families::dispatch_compose(daemon_.data_dir(), std::move(target), std::move(request));
  }

  asio::awaitable<Json> dispatch_wsl(rpc::WslRpcRequest request) override {
    return adapters::dispatch_wsl(daemon_, std::move(request));
  }
  asio::awaitable<Json> dispatch_host(rpc::HostRpcRequest request) override {
    return adapters::dispatch_hosts(daemon_, std::move(request));
  }
  asio::awaitable<Json> dispatch_tunnel(std::optional<rpc::HostTarget> target, rpc::TunnelRpcRequest request) override {
    return adapters::dispatch_tunnels(daemon_, std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_fleet(rpc::FleetRpcRequest request) override {
    return adapters::dispatch_fleet(daemon_, std::move(request));
  }
  asio::awaitable<Json> dispatch_alerts(rpc::AlertRpcRequest request) override {
    return adapters::dispatch_alerts(daemon_, std::move(request));
  }
  asio::awaitable<Json> dispatch_notification(rpc::NotificationRpcRequest request) override {
    return adapters::dispatch_notifications(daemon_, std::move(request));
  }
  asio::awaitable<Json> dispatch_hub(rpc::HubRpcRequest request) override {
    // Unlike the other adapters, this one gets no daemon context, so it works from the request
    // alone.
    return adapters::dispatch_hub(std::move(request));
  }

  std::optional<std::filesystem::path> app_data_dir() override { return daemon_.data_dir(); }
  std::optional<core::managed_binary::ManagedBinaryContext> trivy_binary_config() override {
    return daemon_managed_binary_context(daemon_);
  }
  std::optional<std::shared_ptr<core::db::DbWorker>> scheduler_db_handle() override {
    // A null handle becomes nullopt, so an engaged result holds a non-null worker and the caller
    // needs just one test.
    if (!daemon_.db()) return std::nullopt;
    return daemon_.db();
  }
  std::optional<rpc::SchedulerRunNowSender> scheduler_runnow_tx() override {
    // Sender and kinds are asked of the shared slots on each call, not stored when this object is
    // built.
    return daemon_.shared().scheduler_slots.sender();
  }
  std::unordered_set<ipc::TaskKind> scheduler_runnable_kinds() override {
    return daemon_.shared().scheduler_slots.kinds();
  }

 private:
  DaemonContext daemon_;
};

}  // namespace

std::shared_ptr<rpc::BackendExecutionContext> make_daemon_backend_context(const DaemonContext& daemon) {
  // The object gets its own clone, so the caller's context may go out of scope while the returned
  // handle is still in use.
  return std::make_shared<DaemonBackendContext>(clone_daemon_context(daemon));
}

}  // namespace tidewharf::daemon
