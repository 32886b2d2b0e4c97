/*
 * Turns an image request into the core handler's call and awaits the JSON answer. The visitor
 * picks an image_call overload, the export journal path is moved along to the handler, and
 * with_core_errors_mapped translates a core error.
 */
#include "core/rpc_families/images.hpp"

#include "core/image/image_ops.hpp"
#include "core/rpc_families/core_errors.hpp"

namespace tidewharf::core::rpc_families {
namespace {

using ImageRequest = core::rpc::ImageRpcRequest;
using ImageCall = core::image::ImageCall;

template <class R>
ImageCall image_call(R r) {
  return {std::move(r.params)};
}
// Nothing is read from a List request; the default parameters alone select the listing.
ImageCall image_call(ImageRequest::List) { return {ipc::ListImagesParams{}}; }

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_images(std::filesystem::path export_journal,
                                                       core::rpc::HostTarget target, ImageRequest request) {
  ImageCall call = std::visit([](auto r) { return image_call(std::move(r)); }, std::move(request.value));
  auto operation =
      with_core_errors_mapped(core::image::handle_image_ipc_call(std::move(call), target.engine, std::move(export_journal)));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::core::rpc_families
