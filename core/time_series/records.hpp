#pragma once

// The time-series records as clients exchange them: the query of one
// container's series and its points. Times travel as RFC 3339 texts (any
// offset read, "Z" written).

#include <cstdint>
#include <string>

#include "core/db/timestamp.hpp"
#include "core/fleet/sampled_at.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::time_series {

struct TimeSeriesQuery {
  std::string host_id;
  std::string container_id;
  db::UtcTime start_at{};
  db::UtcTime end_at{};
  // "raw" or "5m"; any other text fails only when the query runs.
  std::string granularity;
  friend bool operator==(const TimeSeriesQuery&, const TimeSeriesQuery&) = default;
};

// In the "5m" series `ts` is the bucket start, the percentages averages
// and the counters the growth within the bucket.
struct TimeSeriesSample {
  std::string host_id;
  std::string container_id;
  db::UtcTime ts{};
  double cpu_percent = 0;
  double mem_percent = 0;
  std::int64_t net_rx_bytes = 0;
  std::int64_t net_tx_bytes = 0;
  std::int64_t blk_read_bytes = 0;
  std::int64_t blk_write_bytes = 0;
  friend bool operator==(const TimeSeriesSample&, const TimeSeriesSample&) = default;
};

}  // namespace tidewharf::core::time_series

namespace tidewharf::json {

namespace core_ts = core::time_series;

template <>
inline constexpr auto record<core_ts::TimeSeriesQuery> = record_def<core_ts::TimeSeriesQuery>(
    "TimeSeriesQuery", field("hostId", &core_ts::TimeSeriesQuery::host_id),
    field("containerId", &core_ts::TimeSeriesQuery::container_id),
    field("startAt", &core_ts::TimeSeriesQuery::start_at), field("endAt", &core_ts::TimeSeriesQuery::end_at),
    field("granularity", &core_ts::TimeSeriesQuery::granularity));

template <>
inline constexpr auto record<core_ts::TimeSeriesSample> = record_def<core_ts::TimeSeriesSample>(
    "TimeSeriesSample", field("hostId", &core_ts::TimeSeriesSample::host_id),
    field("containerId", &core_ts::TimeSeriesSample::container_id), field("ts", &core_ts::TimeSeriesSample::ts),
    field("cpuPercent", &core_ts::TimeSeriesSample::cpu_percent),
    field("memPercent", &core_ts::TimeSeriesSample::mem_percent),
    field("netRxBytes", &core_ts::TimeSeriesSample::net_rx_bytes),
    field("netTxBytes", &core_ts::TimeSeriesSample::net_tx_bytes),
    field("blkReadBytes", &core_ts::TimeSeriesSample::blk_read_bytes),
    field("blkWriteBytes", &core_ts::TimeSeriesSample::blk_write_bytes));

// Compiled once, in records.cpp.
#define TIDEWHARF_CORE_TIME_SERIES_RECORDS_RECORDS(X) \
  X(core_ts::TimeSeriesQuery) \
  X(core_ts::TimeSeriesSample)
TIDEWHARF_CORE_TIME_SERIES_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
