#pragma once

// The reader of the statistics tables: one container's series over a
// closed range, raw or in five-minute buckets, oldest first. It reads only,
// on the caller's own connection.

#include <vector>

#include "core/time_series/records.hpp"
#include "core/time_series/time_series_error.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::time_series {

// Throws TimeSeriesError: UnknownGranularity before anything is read,
// InvalidTimestamp for a stored time no form reads, Database with the
// failing step's context.
std::vector<TimeSeriesSample> query_time_series_samples(SQLite::Database& db, TimeSeriesQuery query);

}  // namespace tidewharf::core::time_series
