#pragma once

#include "core/container/stats_sample.hpp"
#include "ipc_types/container_stream.hpp"

namespace tidewharf::core::container {

// One streamed sample as a snapshot, stamped with the current time (UTC,
// offset written +00:00); block I/O counts "Read"/"Write" and their
// lower-case forms, as every figure of this system does.
ipc::StatsSnapshot stats_snapshot_from_sample(const StatsSample& sample);

}  // namespace tidewharf::core::container
