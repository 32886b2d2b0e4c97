#pragma once

// The container statistics the sampler records: one raw row per container
// and pass in stats_samples_raw, one summary row per container and
// five-minute bucket in stats_samples_5m. Every operation runs on the
// database worker thread with its connection, opens no transaction of its
// own and throws TimeSeriesError. Times are stored as RFC 3339 UTC texts
// ending "+00:00", so the range conditions compare texts.

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/timestamp.hpp"
#include "core/time_series/records.hpp"
#include "core/time_series/time_series_error.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::time_series {

using UtcTime = db::UtcTime;

inline constexpr std::int64_t kRawRetentionSeconds = 3600;
inline constexpr std::int64_t kBucketRetentionSeconds = 604800;
inline constexpr std::int64_t kBucketSeconds = 300;

// One container's figures of one pass: the raw row, and the point the
// series reader answers.
using StatsSample = TimeSeriesSample;

// Each sample a row with a fresh id; the first failing row ends the batch,
// the rows before it stay.
void insert_raw_samples(SQLite::Database& db, const std::vector<StatsSample>& samples);

// The start of the five-minute bucket holding `t` (whole seconds, rounded
// down, before the epoch too).
UtcTime floor_to_5m_bucket(UtcTime t);

// Folds the raw rows of the last bucket that has fully passed before `now`
// into one row per host and container, replacing an earlier fold.
void aggregate_5m_samples(SQLite::Database& db, UtcTime now);

// Raw rows older than an hour, bucket rows older than seven days; rows
// exactly at a cut-off stay.
void prune_old_samples(SQLite::Database& db, UtcTime now);

}  // namespace tidewharf::core::time_series
