/*
 * Turns a container request of the RPC layer into the call the core handler takes and runs it on
 * the target's engine. The type held by the request picks the handler_call overload, and the
 * operation is awaited through the core error mapping.
 */
#include "daemon/adapters/containers.hpp"

#include "core/container/container_ops.hpp"
#include "daemon/adapters/core_errors.hpp"

namespace tidewharf::daemon::adapters {
namespace {

using Request = core::rpc::ContainerRpcRequest;
using Call = core::container::ContainerCall;

// Create and CreateAndRun match their own overloads before this template, which wraps their params
// in a named call type.
template <class R>
Call handler_call(R r) {
  return {std::move(r.params)};
}
Call handler_call(Request::Create r) { return {core::container::CreateContainerCall{std::move(r.params)}}; }
Call handler_call(Request::CreateAndRun r) {
  return {core::container::CreateAndRunContainerCall{std::move(r.params)}};
}

}  // namespace

boost::asio::awaitable<json::ValueOrText> dispatch_containers(core::rpc::HostTarget target, Request request) {
  Call call = std::visit([](auto r) { return handler_call(std::move(r)); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::container::handle_container_ipc_call(std::move(call), target.engine));
  json::ValueOrText value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::daemon::adapters
