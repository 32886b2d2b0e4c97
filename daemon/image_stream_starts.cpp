// The starters of the image streams: pull, push and build.

#include "core/stream_starts/starters.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {

namespace starts = core::stream_starts;

// The engine is moved out of the target and the stop receiver out of start, so one StreamStart
// serves a single start. Of the three starters only this one also hands over the daemon's shared
// pull registry.
core::rpc::HttpResponse start_pull_image(StreamStart& start, ipc::PullImageParams params,
                                         core::rpc::HostTarget target) {
  return start.respond(starts::start_pull_image_stream(start.executor, std::move(target.engine), std::move(params),
                                                       start.daemon.shared().pull_registry,
                                                       std::move(start.stop.receiver)));
}

// Takes the stop receiver out of start as a pull does, but registers nothing in the pull registry.
core::rpc::HttpResponse start_push_image(StreamStart& start, ipc::PushImageParams params,
                                         core::rpc::HostTarget target) {
  return start.respond(starts::start_push_image_stream(start.executor, std::move(target.engine), std::move(params),
                                                       std::move(start.stop.receiver)));
}

// The build's params are moved on whole, and start.respond turns what the starter returns into the
// HTTP response.
core::rpc::HttpResponse start_build_image(StreamStart& start, ipc::BuildImageParams params,
                                          core::rpc::HostTarget target) {
  return start.respond(starts::start_build_image_stream(start.executor, std::move(target.engine), std::move(params),
                                                        std::move(start.stop.receiver)));
}

}  // namespace tidewharf::daemon
