// The starter of the managed WSL2 engine's set-up stream.

#include "core/wsl/setup_stream.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {

core::rpc::HttpResponse start_wsl_setup(StreamStart& start) {
  return start.respond(core::wsl::run_wsl_setup_stream(start.executor, start.daemon.shared().wsl_engine,
                                                       std::move(start.stop.receiver)));
}

}  // namespace tidewharf::daemon
