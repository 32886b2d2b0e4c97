/*
 * Turns a network request into the core handler's call and awaits the JSON answer from the
 * target's engine. Each request alternative has its own network_call overload, chosen at compile
 * time by the visitor, so an alternative without one fails to build. Core errors are translated by
 * with_core_errors_mapped.
 */
#include "core/rpc_families/networks.hpp"

#include "core/network/network_ops.hpp"
#include "core/rpc_families/core_errors.hpp"

namespace tidewharf::core::rpc_families {
namespace {

using NetworkRequest = core::rpc::NetworkRpcRequest;
using NetworkCall = core::network::NetworkCall;

NetworkCall network_call(NetworkRequest::List r) { return {NetworkCall::List{std::move(r.params.filters)}}; }
NetworkCall network_call(NetworkRequest::Inspect r) { return {NetworkCall::Inspect{std::move(r.params.id)}}; }
NetworkCall network_call(NetworkRequest::Create r) { return {NetworkCall::Create{std::move(r.params)}}; }
NetworkCall network_call(NetworkRequest::Remove r) { return {NetworkCall::Remove{std::move(r.params.id)}}; }
// Both moves take different members of the same parameters, so neither empties the other.
NetworkCall network_call(NetworkRequest::Connect r) { return {NetworkCall::Connect{std::move(r.params.id), std::move(r.params.config)}}; }
NetworkCall network_call(NetworkRequest::Disconnect r) {
  return {NetworkCall::Disconnect{std::move(r.params.id), std::move(r.params.config)}};
}
// Reserve carries nothing over: the call's type alone says what is asked.
NetworkCall network_call(NetworkRequest::Reserve) { return {NetworkCall::ReserveCreate{}}; }

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_networks(core::rpc::HostTarget target, NetworkRequest request) {
  NetworkCall call = std::visit([](auto r) { return network_call(std::move(r)); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::network::handle_network_ipc_call(std::move(call), target.engine));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::core::rpc_families
