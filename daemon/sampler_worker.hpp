#pragma once

// The time-series sampler as the daemon runs it: hosts reserved through the
// observation broker (never waiting for it), samples handed to the alert
// engine's threshold rules.

#include <memory>

#include "core/time_series/sampler.hpp"
#include "daemon/context.hpp"
#include "daemon/workers.hpp"

namespace tidewharf::daemon {

// The sampler's hosts: the broker's hold on the host without waiting (none
// when busy), then the host's engine client.
std::shared_ptr<core::time_series::HostContextProvider> daemon_sample_hosts(const DaemonContext& context);

// The factory of WorkerSlot::Sampler: reads the settings once (bad ones are
// the warning "time-series sampler config invalid, using defaults"), starts
// nothing when sampling is disabled, and warns "time-series sampler
// shutdown" when the task ended by a fault.
WorkerFactory sampler_worker_factory();

}  // namespace tidewharf::daemon
