#pragma once

// The reader of the statistics tables: one container's series over a
// closed range, raw or in five-minute buckets, oldest first. It reads only,
// on the caller's own connection.

#include <functional>
#include <string>
#include <vector>

#include "core/time_series/records.hpp"
#include "core/time_series/time_series_error.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::time_series {

// Every reader below throws TimeSeriesError: UnknownGranularity before
// anything is read, InvalidTimestamp for a stored time no form reads,
// Database with the failing step's context.

// Hands each sample to `row` as its row is read. The sample is the
// reader's own and holds the next row after the call returns, so a long
// series costs no record per row.
void for_each_time_series_sample(SQLite::Database& db, const TimeSeriesQuery& query,
                                 const std::function<void(const TimeSeriesSample&)>& row);

std::vector<TimeSeriesSample> query_time_series_samples(SQLite::Database& db, TimeSeriesQuery query);

// The samples' JSON array as the list's own text writer gives it, written
// row by row: a large series is never held twice, as records and as text.
std::string query_time_series_text(SQLite::Database& db, const TimeSeriesQuery& query);

}  // namespace tidewharf::core::time_series
