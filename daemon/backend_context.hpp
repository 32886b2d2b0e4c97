#pragma once

// The daemon's context for the shared RPC dispatcher: its host resolution,
// its family adapters (daemon/adapters/) and its capabilities.

#include <memory>

#include "core/rpc/context.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon {

// One context per server; every call gets a copy of the returned handle.
// Hosts resolve against the daemon's data folder: "LOCALHOST" through the
// persisted local settings ("persist.json"), a saved host through
// "tidewharf.db". Families whose subsystem the daemon does not run yet
// answer an Other error naming what is missing, never a made-up result.
std::shared_ptr<core::rpc::BackendExecutionContext> make_daemon_backend_context(const DaemonContext& daemon);

}  // namespace tidewharf::daemon
