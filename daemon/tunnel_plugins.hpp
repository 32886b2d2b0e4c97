#pragma once

// What the tunnels plug into the daemon's start-up and shutdown: taking back
// the children an earlier daemon left running, the container watcher, and
// closing every tunnel at the end.

#include <chrono>

#include "daemon/workers.hpp"

namespace tidewharf::daemon {

inline constexpr std::chrono::seconds kTunnelSweepInterval{30};

void add_tunnel_plugins(DaemonPlugins& plugins);

// The watcher: a sweep at once, then one every `interval`, until stopped.
WorkerFactory tunnel_watcher_factory(std::chrono::milliseconds interval = kTunnelSweepInterval);

}  // namespace tidewharf::daemon
