/*
 * Routes one system call to the code that carries it out and returns the result as JSON.
 * handle_system_ipc_call owns the call, run_call picks the run overload for the case held in the
 * variant, and that overload awaits the engine, the docker command line or the ping program. A
 * CoreApiError on the way out becomes a dispatch error.
 */
#include "core/system/system_ipc.hpp"

#include "core/engine/container_calls.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/system/disk_usage.hpp"
#include "core/system/ping.hpp"
#include "core/system/prune.hpp"

namespace tidewharf::core::system {
namespace {

boost::asio::awaitable<nlohmann::json> run(SystemCall::DockerInfo& call) {
  auto info = co_await engine::engine_system_info(call.host.client);
  co_return info;
}

boost::asio::awaitable<nlohmann::json> run(SystemCall::SystemDf& call) {
  auto df = co_await read_disk_usage(call.host.client);
  co_return json::to_value(df);
}

boost::asio::awaitable<nlohmann::json> run(SystemCall::SystemPrune& call) {
  const auto& p = call.params;
  PruneSwitches switches{.containers = p.containers.value_or(false),
                         .images = p.images.value_or(false),
                         .networks = p.networks.value_or(false),
                         .volumes = p.volumes.value_or(false),
                         .build_cache = p.build_cache.value_or(false)};
  auto result = co_await prune_system(call.host.client, call.host.docker_client, switches);
  co_return json::to_value(result);
}

boost::asio::awaitable<nlohmann::json> run(SystemCall::PingHost& call) {
  double latency = co_await measure_ping_latency(call.params.address);
  co_return nlohmann::json(latency);
}

boost::asio::awaitable<nlohmann::json> run_call(SystemCall& call) {
  if (auto* c = std::get_if<SystemCall::DockerInfo>(&call.value)) {
    auto v = co_await run(*c);
    co_return v;
  }
  if (auto* c = std::get_if<SystemCall::SystemDf>(&call.value)) {
    auto v = co_await run(*c);
    co_return v;
  }
  if (auto* c = std::get_if<SystemCall::SystemPrune>(&call.value)) {
    auto v = co_await run(*c);
    co_return v;
  }
  // The three cases above are ruled out, so PingHost is the one left. A case added to the variant
  // needs its own branch before this, or std::get throws std::bad_variant_access.
  auto v = co_await run(std::get<SystemCall::PingHost>(call.value));
  co_return v;
}

}  // namespace

// call is taken by value and kept in this coroutine's frame, so the references handed down stay
// valid while the work is suspended.
boost::asio::awaitable<nlohmann::json> handle_system_ipc_call(SystemCall call) {
  try {
    auto v = co_await run_call(call);
    co_return v;
  } catch (const error::CoreApiError& e) {
    throw rpc::rpc_error_from_engine_error(e);
  }
}

}  // namespace tidewharf::core::system
