#pragma once

// A raw sample's figures from one engine statistics snapshot.

#include <cstdint>
#include <string>
#include <utility>

#include "core/container/stats_sample.hpp"
#include "core/time_series/store.hpp"

namespace tidewharf::core::time_series {

// (received, sent) over every network, saturating; (0, 0) without networks.
std::pair<std::uint64_t, std::uint64_t> sample_network_bytes(const container::StatsSample& snapshot);

// CPU by the read interval (else the system share), memory as usage over a
// non-zero limit, the four counters capped at the largest signed value;
// "read"/"Read" and "write"/"Write" block entries only.
StatsSample sample_from_stats(std::string host_id, std::string container_id, const container::StatsSample& snapshot,
                              UtcTime ts);

}  // namespace tidewharf::core::time_series
