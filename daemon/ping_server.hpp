#pragma once

#include "daemon/backend_server.hpp"

namespace tidewharf::daemon {

// A deliberately small HTTP server that stands in until the RPC router
// exists: GET/HEAD "/_ipc/ping" behind the bearer token (200 with the ping
// record as compact JSON, else 401 with an empty body), 405 for another
// method on that path, 404 for every other path. It holds no activity, so
// pings never keep the daemon awake.
ServerBody make_ping_server(BoundListener listener, const DaemonContext& context);

}  // namespace tidewharf::daemon
