#include "daemon/adapters/volumes.hpp"

#include "core/volume/volume_ops.hpp"
#include "daemon/adapters/core_errors.hpp"

namespace tidewharf::daemon::adapters {
namespace {

using Request = core::rpc::VolumeRpcRequest;
using Call = core::volume::VolumeCall;

Call handler_call(Request::List r) { return {Call::List{std::move(r.params.filters)}}; }
Call handler_call(Request::Inspect r) { return {Call::Inspect{std::move(r.params.name)}}; }
Call handler_call(Request::Create r) { return {Call::Create{std::move(r.params)}}; }
Call handler_call(Request::Remove r) { return {Call::Remove{std::move(r.params.name), std::move(r.params.options)}}; }
Call handler_call(Request::Prune r) { return {Call::Prune{std::move(r.params.options)}}; }
Call handler_call(Request::Reserve) { return {Call::ReserveCreate{}}; }

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_volumes(core::rpc::HostTarget target, Request request) {
  Call call = std::visit([](auto r) { return handler_call(std::move(r)); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::volume::handle_volume_ipc_call(std::move(call), target.engine));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::daemon::adapters
