// The starter of the compose pull stream.

#include "core/stream_starts/compose_pull.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {

// Starts a compose pull for the target host and answers with its event stream; the response is
// made only after the awaited start has handed back the events.
boost::asio::awaitable<core::rpc::HttpResponse> start_compose_pull(StreamStart& start, ipc::ComposePullParams params,
                                                                   core::rpc::HostTarget target) {
  auto events = co_await core::stream_starts::start_compose_pull_for_host(
      start.executor, start.daemon.data_dir(), std::move(target), std::move(params), std::move(start.stop.receiver));
  co_return start.respond(std::move(events));
}

}  // namespace tidewharf::daemon
