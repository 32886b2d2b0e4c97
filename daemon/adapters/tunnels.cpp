#include "daemon/adapters/tunnels.hpp"

#include "core/engine/container_calls.hpp"
#include "core/tunnel/targets.hpp"
#include "core/rpc_families/core_errors.hpp"
#include "core/rpc_families/runtime_probe.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace tunnel = core::tunnel;
using Json = nlohmann::json;
using Request = core::rpc::TunnelRpcRequest;

Json infos_value(const std::vector<ipc::TunnelInfo>& infos) {
  Json out = Json::array();
  for (const auto& info : infos) out.push_back(ipc::tunnel_info_to_value(info));
  return out;
}

struct TunnelCall {
  const DaemonContext& daemon;
  std::optional<core::rpc::HostTarget> target;

  // The four host-bound methods always get their host from the dispatcher.
  core::rpc::HostTarget& host() { return *target; }

  asio::awaitable<Json> run(Request::Status) {
    auto status = co_await tunnel::cloudflared_status(daemon_tunnel_manager(daemon).cloudflared_binary_ctx());
    co_return ipc::tunnel_status_to_value(status);
  }

  asio::awaitable<Json> run(Request::Targets r) {
    co_await core::rpc_families::connect_engine_client(host());
    Json inspect = co_await core::engine::inspect_container_raw(host().engine, r.params.container_id);
    const auto targets =
        tunnel::list_tunnel_targets(host().host_id, tunnel::docker_host_ineligibility(host().client), inspect);
    Json out = Json::array();
    for (const auto& t : targets) out.push_back(ipc::tunnel_target_to_value(t));
    co_return out;
  }

  asio::awaitable<Json> run(Request::List r) {
    std::optional<std::string> host_id;
    if (!r.params.all_hosts) host_id = host().host_id;
    co_return infos_value(co_await daemon_tunnel_manager(daemon).list_tunnels_snapshot(host_id));
  }

  asio::awaitable<Json> run(Request::Close r) {
    co_await daemon_tunnel_manager(daemon).close_tunnel_for_port(host().host_id, r.params.container_id, r.params.host_ip,
                                                                 r.params.host_port);
    co_return nullptr;
  }

  asio::awaitable<Json> run(Request::CloseContainer r) {
    co_await daemon_tunnel_manager(daemon).close_tunnels_for_container(host().host_id, r.params.container_id);
    co_return nullptr;
  }
};

asio::awaitable<Json> run_tunnel_call(const DaemonContext& daemon, std::optional<core::rpc::HostTarget> target,
                                      Request request) {
  TunnelCall call{daemon, std::move(target)};
  try {
    Json value = co_await std::visit([&call](auto r) { return call.run(std::move(r)); }, std::move(request.value));
    co_return value;
  } catch (const core::engine::EngineError& e) {
    throw core::error::CoreApiError(e);
  }
}

}  // namespace

asio::awaitable<Json> dispatch_tunnels(const DaemonContext& daemon, std::optional<core::rpc::HostTarget> target,
                                       Request request) {
  return core::rpc_families::with_core_errors_mapped(run_tunnel_call(daemon, std::move(target), std::move(request)));
}

}  // namespace tidewharf::daemon::adapters
