/*
 * Puts together the message of each kind of failure when the error is made, so that what() only
 * has to return it.
 */
#include "core/time_series/time_series_error.hpp"

namespace tidewharf::core::time_series {

// Only the message of the SQLite error is carried on.
TimeSeriesError TimeSeriesError::database(std::string context, db::SqliteError error) {
  return TimeSeriesError(Kind::Database, std::move(context) + ": " + error.message);
}

TimeSeriesError TimeSeriesError::unknown_granularity(std::string granularity) {
  return TimeSeriesError(Kind::UnknownGranularity, "Unknown time-series granularity: " + granularity);
}

TimeSeriesError TimeSeriesError::invalid_timestamp(std::string reason) {
  return TimeSeriesError(Kind::InvalidTimestamp, "Failed to parse timestamp: " + reason);
}

}  // namespace tidewharf::core::time_series
