// The image streams the desktop program serves in process: pull, push and
// build.

#include "core/stream_starts/starters.hpp"
#include "gui/ipc/stream_handler.hpp"

namespace tidewharf::gui::ipc {
namespace {

namespace rpc = core::rpc;
namespace starts = core::stream_starts;
using stream_routes::StreamCall;
using stream_routes::stream_handler;
using tidewharf::ipc::BuildImageParams;
using tidewharf::ipc::PullImageParams;
using tidewharf::ipc::PushImageParams;

}  // namespace

// Wraps the pull starter in stream_handler, which supplies the typed parameters, the resolved
// target, an executor and a stop in one StreamCall passed by value. The lambda can therefore move
// the engine, the parameters and the stop out of it, since each call starts one stream.
rpc::RouteHandler pull_image_handler(GuiExecutionContext context) {
  return stream_handler<PullImageParams>(std::move(context), [](StreamCall<PullImageParams> call) {
    // Unlike push and build, a pull is also handed pull_tasks from the shared state in the
    // context.
    return starts::start_pull_image_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                           call.context.state.pull_tasks, std::move(call.stop));
  });
}

// Same shape as the pull, with no task registry: the stop is the one handle passed on for ending
// the push.
rpc::RouteHandler push_image_handler(GuiExecutionContext context) {
  return stream_handler<PushImageParams>(std::move(context), [](StreamCall<PushImageParams> call) {
    return starts::start_push_image_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                           std::move(call.stop));
  });
}

// The build's engine comes from the call's target, so the starter does no host look-up of its own
// here.
rpc::RouteHandler build_image_handler(GuiExecutionContext context) {
  return stream_handler<BuildImageParams>(std::move(context), [](StreamCall<BuildImageParams> call) {
    return starts::start_build_image_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                            std::move(call.stop));
  });
}

}  // namespace tidewharf::gui::ipc
