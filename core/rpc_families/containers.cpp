/*
 * Turns a container request into the core handler's call and awaits the answer from the target's
 * engine. The visitor picks the container_call overload for the request's alternative, and
 * with_core_errors_mapped translates a core error on its way out.
 */
#include "core/rpc_families/containers.hpp"

#include "core/container/container_ops.hpp"
#include "core/rpc_families/core_errors.hpp"

namespace tidewharf::core::rpc_families {
namespace {

using ContainerRequest = core::rpc::ContainerRpcRequest;
using ContainerCall = core::container::ContainerCall;

template <class R>
ContainerCall container_call(R r) {
  return {std::move(r.params)};
}
// Create and CreateAndRun name their call type explicitly; as exact non-template matches they win
// over the template above.
ContainerCall container_call(ContainerRequest::Create r) { return {core::container::CreateContainerCall{std::move(r.params)}}; }
ContainerCall container_call(ContainerRequest::CreateAndRun r) {
  return {core::container::CreateAndRunContainerCall{std::move(r.params)}};
}

}  // namespace

boost::asio::awaitable<json::ValueOrText> dispatch_containers(core::rpc::HostTarget target, ContainerRequest request) {
  ContainerCall call = std::visit([](auto r) { return container_call(std::move(r)); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::container::handle_container_ipc_call(std::move(call), target.engine));
  json::ValueOrText value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::core::rpc_families
