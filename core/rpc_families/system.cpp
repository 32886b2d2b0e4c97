/*
 * Turns a system request into the core handler's call and awaits the JSON answer. The target is
 * optional because a ping carries its own parameters, while the other requests take engine and
 * client from it through host_of. Core errors are translated by with_core_errors_mapped.
 */
#include "core/rpc_families/system.hpp"

#include "core/system/system_ipc.hpp"
#include "core/rpc_families/core_errors.hpp"

namespace tidewharf::core::rpc_families {
namespace {

using SystemRequest = core::rpc::SystemRpcRequest;
using SystemCall = core::system::SystemCall;
using core::system::SystemHostContext;

SystemHostContext host_of(std::optional<core::rpc::HostTarget>& target) {
  // Thrown while the call is still being built, so the handler is never started for a request that
  // lacks its host.
  if (!target) throw core::rpc::RpcDispatchError::other("the system request needs a host");
  return {target->engine, target->client};
}

SystemCall system_call(SystemRequest::Info, std::optional<core::rpc::HostTarget>& t) { return {SystemCall::DockerInfo{host_of(t)}}; }
SystemCall system_call(SystemRequest::DiskUsage, std::optional<core::rpc::HostTarget>& t) {
  return {SystemCall::SystemDf{host_of(t)}};
}
SystemCall system_call(SystemRequest::Prune r, std::optional<core::rpc::HostTarget>& t) {
  return {SystemCall::SystemPrune{host_of(t), std::move(r.params)}};
}
// The target is ignored here, so a ping works with an empty one.
SystemCall system_call(SystemRequest::Ping r, std::optional<core::rpc::HostTarget>&) {
  return {SystemCall::PingHost{std::move(r.params)}};
}

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_system(std::optional<core::rpc::HostTarget> target, SystemRequest request) {
  SystemCall call = std::visit([&](auto r) { return system_call(std::move(r), target); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::system::handle_system_ipc_call(std::move(call)));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::core::rpc_families
