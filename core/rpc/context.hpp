#pragma once

// The seam between the shared dispatcher and the program that serves it.
// Each server supplies one context: the families it runs, the host
// resolution and the capabilities only it has. Operations a server does not
// serve keep the defaults below, which fail the call with a fixed error and
// never touch the request.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/host_resolver/call_engine.hpp"
#include "core/managed_binary/installer.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/rpc/requests/container.hpp"
#include "core/rpc/requests/engine_free.hpp"
#include "core/rpc/requests/engine_resources.hpp"
#include "core/rpc/requests/homelab.hpp"
#include "core/rpc/requests/k8s.hpp"
#include "ipc_types/scheduler.hpp"
#include "json/value_or_text.hpp"

namespace tidewharf::core::db {
class DbWorker;
}  // namespace tidewharf::core::db

namespace tidewharf::core::rpc {

// The engine connection a host id resolves to. The dispatcher only holds it
// and hands it to the family operations.
using HostTarget = host_resolver::CallEngine;

// One request to run a scheduled task at once, for the scheduler's worker.
// The task is the record loaded when the run was opened; the worker runs
// it under the already opened run instead of opening another.
struct SchedulerRunNowRequest {
  ipc::SchedulerTaskRecord task;
  std::string run_id;
};
// Offers the request to the worker without waiting; false when its queue
// is full or the worker is gone.
using SchedulerRunNowSender = std::function<bool(SchedulerRunNowRequest)>;

// The text naming a capability the context lacks:
// "<name> not implemented for this BackendExecutionContext".
std::string missing_capability_text(std::string_view name);

// The capability's value, or the Other error naming it when the context
// lacks it. Only the call that needs it fails.
template <class T>
T require_capability(std::optional<T> value, std::string_view name) {
  if (!value) throw RpcDispatchError::other(missing_capability_text(name));
  return std::move(*value);
}

// Every asynchronous operation yields the JSON answer or throws
// RpcDispatchError (core errors already mapped by rpc_error_from_engine_error).
// The container family may answer with text already written (its listing).
class BackendExecutionContext {
 public:
  virtual ~BackendExecutionContext() = default;

  // Host id ("LOCALHOST" or a saved host's id) to its engine connection.
  virtual boost::asio::awaitable<HostTarget> resolve_host(std::string host_id) = 0;

  // The families every server runs.
  virtual boost::asio::awaitable<json::ValueOrText> dispatch_containers(HostTarget target,
                                                                        ContainerRpcRequest request) = 0;
  virtual boost::asio::awaitable<nlohmann::json> dispatch_images(HostTarget target, ImageRpcRequest request) = 0;
  virtual boost::asio::awaitable<json::ValueOrText> dispatch_compose(HostTarget target, ComposeRpcRequest request) = 0;
  virtual boost::asio::awaitable<nlohmann::json> dispatch_volumes(HostTarget target, VolumeRpcRequest request) = 0;
  virtual boost::asio::awaitable<nlohmann::json> dispatch_networks(HostTarget target, NetworkRpcRequest request) = 0;
  // No target only for the ping.
  virtual boost::asio::awaitable<nlohmann::json> dispatch_system(std::optional<HostTarget> target,
                                                                 SystemRpcRequest request) = 0;
  virtual boost::asio::awaitable<nlohmann::json> dispatch_wsl(WslRpcRequest request) = 0;
  // Both programs run the Kubernetes calls in process, the same way.
  virtual boost::asio::awaitable<json::ValueOrText> dispatch_k8s(K8sRpcRequest request);

  // Refuses: Apple container resources exist only on macOS.
  virtual boost::asio::awaitable<nlohmann::json> dispatch_apple_resources(AppleResourceRequest request);

  // Defaults: Other "tunnel dispatch not implemented", "notification
  // dispatch not implemented", "alerts dispatch not implemented", "host
  // dispatch not implemented"; the fleet answers Semantic 501
  // "fleet_not_supported" "fleet observation runs in the daemon".
  virtual boost::asio::awaitable<nlohmann::json> dispatch_tunnel(std::optional<HostTarget> target,
                                                                 TunnelRpcRequest request);
  virtual boost::asio::awaitable<nlohmann::json> dispatch_notification(NotificationRpcRequest request);
  virtual boost::asio::awaitable<nlohmann::json> dispatch_alerts(AlertRpcRequest request);
  virtual boost::asio::awaitable<nlohmann::json> dispatch_host(HostRpcRequest request);
  virtual boost::asio::awaitable<nlohmann::json> dispatch_fleet(FleetRpcRequest request);

  // The Docker Hub lookups, with the server's own hub client and base
  // address. Default: Other "hub dispatch not implemented".
  virtual boost::asio::awaitable<nlohmann::json> dispatch_hub(HubRpcRequest request);

  // Capabilities; none by default (the call that needs one fails with
  // missing_capability_text).
  virtual std::optional<std::filesystem::path> app_data_dir() { return std::nullopt; }
  virtual std::optional<std::shared_ptr<db::DbWorker>> scheduler_db_handle() { return std::nullopt; }
  virtual std::optional<SchedulerRunNowSender> scheduler_runnow_tx() { return std::nullopt; }
  // The managed tools' base folder and a fresh release-feed client.
  virtual std::optional<managed_binary::ManagedBinaryContext> trivy_binary_config() { return std::nullopt; }
  // The kinds the scheduler worker has a handler for; empty until it starts.
  virtual std::unordered_set<ipc::TaskKind> scheduler_runnable_kinds() { return {}; }
};

}  // namespace tidewharf::core::rpc
