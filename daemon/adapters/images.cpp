/*
 * Turns an image request into the core ImageCall, runs it on the target's engine with core errors
 * mapped, and returns the JSON.
 */
#include "daemon/adapters/images.hpp"

#include "core/image/image_ops.hpp"
#include "daemon/adapters/core_errors.hpp"

namespace tidewharf::daemon::adapters {
namespace {

using Request = core::rpc::ImageRpcRequest;
using Call = core::image::ImageCall;

template <class R>
Call handler_call(R r) {
  return {std::move(r.params)};
}
// Overload resolution prefers this to the template, so List gets default parameters and its
// request needs no params member.
Call handler_call(Request::List) { return {ipc::ListImagesParams{}}; }

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_images(core::rpc::HostTarget target, Request request) {
  Call call = std::visit([](auto r) { return handler_call(std::move(r)); }, std::move(request.value));
  auto operation = with_core_errors_mapped(core::image::handle_image_ipc_call(std::move(call), target.engine));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::daemon::adapters
