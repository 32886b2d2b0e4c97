// The starter of the managed WSL2 engine's set-up stream.

#include "core/streaming/runner.hpp"
#include "core/wsl/setup.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {

core::rpc::HttpResponse start_wsl_setup(StreamStart& start) {
  // The producer is lazy: the runner's pump drives each step, and a stop
  // ends it between steps.
  auto producer = core::wsl::run_wsl_setup(start.daemon.shared().wsl_engine);
  return start.respond(
      core::streaming::run_stream_task(start.executor, std::move(producer), {}, std::move(start.stop.receiver)));
}

}  // namespace tidewharf::daemon
