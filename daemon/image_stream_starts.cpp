// The starters of the image streams: pull, push and build.

#include "core/async/spawn.hpp"
#include "core/image/progress_streams.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace image = core::image;
namespace streaming = core::streaming;

// Whenever the body ends, finished or abandoned by its client, the pull's
// own registration leaves the registry, which stops a pull still running.
// A newer pull under the same task id keeps its entry.
asio::awaitable<void> leave_registry_when_stopped(streaming::CancelReceiver stopped,
                                                  std::shared_ptr<image::PullTaskRegistry> registry,
                                                  std::string task_id, std::uint64_t ticket) {
  co_await stopped.wait();
  registry->release_task(task_id, ticket);
}

}  // namespace

core::rpc::HttpResponse start_pull_image(StreamStart& start, ipc::PullImageParams params,
                                         core::rpc::HostTarget target) {
  // Without a tag the engine would pull every tag of the repository.
  if (!params.options) params.options.emplace();
  if (!params.options->tag) params.options->tag = "latest";
  auto registry = start.daemon.shared().pull_registry;
  auto run = streaming::make_cancel_signal(start.executor);
  const std::uint64_t ticket = registry->register_task(params.task_id, std::move(run.sender));
  image::EngineProgressEvents progress(std::move(target.engine), image::pull_image_request(params));
  auto events = streaming::run_stream_task(
      start.executor, image::pull_progress_stream(params.task_id, std::move(progress), registry, ticket), {},
      std::move(run.receiver));
  core::async::spawn_logged(start.executor,
                            leave_registry_when_stopped(std::move(start.stop.receiver), registry, params.task_id, ticket),
                            "pull registry watcher");
  return start.respond(std::move(events));
}

core::rpc::HttpResponse start_push_image(StreamStart& start, ipc::PushImageParams params,
                                         core::rpc::HostTarget target) {
  auto producer = image::push_progress_stream(std::move(target.engine), params.image, params.tag, params.credentials);
  return start.respond(
      streaming::run_stream_task(start.executor, std::move(producer), {}, std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_build_image(StreamStart& start, ipc::BuildImageParams params,
                                          core::rpc::HostTarget target) {
  auto producer = image::build_progress_stream(std::move(params), std::move(target.engine));
  return start.respond(
      streaming::run_stream_task(start.executor, std::move(producer), {}, std::move(start.stop.receiver)));
}

}  // namespace tidewharf::daemon
