#include "daemon/adapters/system.hpp"

#include "core/system/system_ipc.hpp"
#include "daemon/adapters/core_errors.hpp"

namespace tidewharf::daemon::adapters {
namespace {

using Request = core::rpc::SystemRpcRequest;
using Call = core::system::SystemCall;
using core::system::SystemHostContext;

SystemHostContext host_of(std::optional<core::rpc::HostTarget>& target) {
  if (!target) throw core::rpc::RpcDispatchError::other("the system request needs a host");
  return {target->engine, target->client};
}

Call handler_call(Request::Info, std::optional<core::rpc::HostTarget>& t) { return {Call::DockerInfo{host_of(t)}}; }
Call handler_call(Request::DiskUsage, std::optional<core::rpc::HostTarget>& t) {
  return {Call::SystemDf{host_of(t)}};
}
Call handler_call(Request::Prune r, std::optional<core::rpc::HostTarget>& t) {
  return {Call::SystemPrune{host_of(t), std::move(r.params)}};
}
Call handler_call(Request::Ping r, std::optional<core::rpc::HostTarget>&) {
  return {Call::PingHost{std::move(r.params)}};
}

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_system(std::optional<core::rpc::HostTarget> target, Request request) {
  Call call = std::visit([&](auto r) { return handler_call(std::move(r), target); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::system::handle_system_ipc_call(std::move(call)));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::daemon::adapters
