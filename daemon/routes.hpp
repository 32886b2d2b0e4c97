#pragma once

// The daemon's own handlers on catalogue routes: the container removal that
// answers 204, and the stream routes.

#include "core/rpc/router.hpp"

namespace tidewharf::daemon {

class DaemonContext;

core::rpc::OverrideTable daemon_route_overrides(const DaemonContext& context);

}  // namespace tidewharf::daemon
