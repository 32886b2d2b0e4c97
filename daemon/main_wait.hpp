#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "daemon/backend_server.hpp"
#include "daemon/daemon_error.hpp"

namespace tidewharf::core::backend_host {
class DaemonLifecycle;
}  // namespace tidewharf::core::backend_host

namespace tidewharf::daemon {

// How the main wait ended.
struct WaitOutcome {
  enum class Kind { CtrlC, IdleTimeout, ServerExited };
  Kind kind;
  // CtrlC: set when the interrupt could not be listened for.
  std::optional<DaemonError> ctrl_c_error;
  // ServerExited: how the server task ended.
  ServerCompletion server;
};

// Waits for the first of: SIGINT or SIGTERM (listened for only while this
// runs), the lifecycle's idle wait, the end of the server task. The server
// keeps running after CtrlC and IdleTimeout.
boost::asio::awaitable<WaitOutcome> wait_for_shutdown_signal(core::backend_host::DaemonLifecycle& lifecycle,
                                                             BackendServer& server);

}  // namespace tidewharf::daemon
