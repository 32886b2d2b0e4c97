#pragma once

#include <functional>

#include "core/backend_host/server.hpp"

namespace tidewharf::daemon {

class DaemonContext;

using core::backend_host::BackendServer;
using core::backend_host::bind_loopback_listener;
using core::backend_host::BoundListener;
using core::backend_host::ServerBody;
using core::backend_host::ServerCompletion;
using core::backend_host::ShutdownSignal;
using core::backend_host::spawn_backend_server;

// Builds the server body for a listener and the daemon context (the
// daemon's is the RPC router, rpc_server.hpp).
using ServerFactory = std::function<ServerBody(BoundListener, const DaemonContext&)>;

}  // namespace tidewharf::daemon
