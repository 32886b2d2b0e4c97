/*
 * Turns a volume request into the core handler's call and awaits the JSON answer from the target's
 * engine. The visitor picks the volume_call overload for the request's alternative, which moves
 * over just the parameters that call takes. Core errors are translated by with_core_errors_mapped.
 */
#include "core/rpc_families/volumes.hpp"

#include "core/volume/volume_ops.hpp"
#include "core/rpc_families/core_errors.hpp"

namespace tidewharf::core::rpc_families {
namespace {

using VolumeRequest = core::rpc::VolumeRpcRequest;
using VolumeCall = core::volume::VolumeCall;

// A new request alternative needs an overload here, or the visitor in dispatch_volumes no longer
// compiles.
VolumeCall volume_call(VolumeRequest::List r) { return {VolumeCall::List{std::move(r.params.filters)}}; }
VolumeCall volume_call(VolumeRequest::Inspect r) { return {VolumeCall::Inspect{std::move(r.params.name)}}; }
VolumeCall volume_call(VolumeRequest::Create r) { return {VolumeCall::Create{std::move(r.params)}}; }
VolumeCall volume_call(VolumeRequest::Remove r) { return {VolumeCall::Remove{std::move(r.params.name), std::move(r.params.options)}}; }
VolumeCall volume_call(VolumeRequest::Prune r) { return {VolumeCall::Prune{std::move(r.params.options)}}; }
// Reserve has no parameters to pass on; the call's type is the whole message.
VolumeCall volume_call(VolumeRequest::Reserve) { return {VolumeCall::ReserveCreate{}}; }

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_volumes(core::rpc::HostTarget target, VolumeRequest request) {
  VolumeCall call = std::visit([](auto r) { return volume_call(std::move(r)); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::volume::handle_volume_ipc_call(std::move(call), target.engine));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::core::rpc_families
