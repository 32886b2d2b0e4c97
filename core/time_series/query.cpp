/*
 * Reads one container's stored series from the raw or the five-minute table. One row walker picks
 * the table, binds the query and hands out each row in a single reused sample; the record list and
 * the JSON text are both built on it, so they agree on rows, order and errors. SQLite work runs
 * inside `time_series_step`, which ties a failure to the step's context text.
 */
#include "core/time_series/query.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "core/time_series/sqlite_step.hpp"
#include "json/declared_text.hpp"

namespace tidewharf::core::time_series {
namespace {

// Strict column reads: a NULL or another storage class fails; the two
// percentages also take integers. A text is good until the next step.
std::string_view text_column(SQLite::Statement& q, int index, const char* context) {
  return time_series_step(context, [&] {
    auto column = q.getColumn(index);
    if (!column.isText()) throw SQLite::Exception("column is not text", SQLITE_MISMATCH);
    // The text is fetched before its byte count, the order SQLite asks for; the length is passed
    // on, so embedded zero bytes do not cut the view.
    const char* text = column.getText();
    return std::string_view(text, static_cast<std::size_t>(column.getBytes()));
  });
}
double real_column(SQLite::Statement& q, int index, const char* context) {
  return time_series_step(context, [&] {
    auto column = q.getColumn(index);
    // SQLite types each value, not just the column, so a percentage such as 5 may be held as an
    // integer.
    if (!column.isFloat() && !column.isInteger()) throw SQLite::Exception("column is not a number", SQLITE_MISMATCH);
    return column.getDouble();
  });
}
std::int64_t integer_column(SQLite::Statement& q, int index, const char* context) {
  return time_series_step(context, [&] {
    auto column = q.getColumn(index);
    if (!column.isInteger()) throw SQLite::Exception("column is not an integer", SQLITE_MISMATCH);
    return column.getInt64();
  });
}

// The current row into `s`, the time column first; the two texts reuse the
// storage `s` already has.
void read_row(SQLite::Statement& q, TimeSeriesSample& s) {
  // Reading the time first makes an unreadable time the error reported, even when a later column
  // is bad too.
  const std::string_view ts = text_column(q, 2, "Failed to read time-series timestamp");
  std::string reason;
  const auto parsed = db::read_timestamp_column(ts, reason);
  if (!parsed) throw TimeSeriesError::invalid_timestamp(reason);
  s.ts = *parsed;
  s.host_id.assign(text_column(q, 0, "Failed to read time-series host_id"));
  s.container_id.assign(text_column(q, 1, "Failed to read time-series container_id"));
  s.cpu_percent = real_column(q, 3, "Failed to read time-series cpu_percent");
  s.mem_percent = real_column(q, 4, "Failed to read time-series mem_percent");
  s.net_rx_bytes = integer_column(q, 5, "Failed to read time-series net_rx_bytes");
  s.net_tx_bytes = integer_column(q, 6, "Failed to read time-series net_tx_bytes");
  s.blk_read_bytes = integer_column(q, 7, "Failed to read time-series blk_read_bytes");
  s.blk_write_bytes = integer_column(q, 8, "Failed to read time-series blk_write_bytes");
}

}  // namespace

void for_each_time_series_sample(SQLite::Database& db, const TimeSeriesQuery& query,
                                 const std::function<void(const TimeSeriesSample&)>& row) {
  std::string table, column;
  // Table and column names cannot be bound as parameters, so they come from fixed literals; the
  // match is exact, and "RAW" is refused before the database is touched.
  if (query.granularity == "raw") {
    table = "stats_samples_raw", column = "ts";
  } else if (query.granularity == "5m") {
    table = "stats_samples_5m", column = "bucket_start";
  } else {
    throw TimeSeriesError::unknown_granularity(query.granularity);
  }
  // Times are stored as text, so both the range test and the order are text comparisons, with both
  // ends included.
  const std::string sql = "SELECT host_id, container_id, " + column +
                          ", cpu_percent, mem_percent, net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes\n"
                          "     FROM " + table + "\n     WHERE host_id = ?1 AND container_id = ?2 AND " + column +
                          " >= ?3 AND " + column + " <= ?4\n     ORDER BY " + column + " ASC";
  auto q = time_series_step("Failed to prepare time-series query", [&] { return SQLite::Statement(db, sql); });
  time_series_step("Failed to execute time-series query", [&] {
    q.bind(1, query.host_id);
    q.bind(2, query.container_id);
    q.bind(3, db::format_rfc3339_utc(query.start_at));
    q.bind(4, db::format_rfc3339_utc(query.end_at));
  });
  // One sample serves the whole series: `read_row` sets every field, so nothing of the last row
  // remains.
  TimeSeriesSample s;
  while (time_series_step("Failed to read time-series row", [&] { return q.executeStep(); })) {
    read_row(q, s);
    row(s);
  }
}

std::vector<TimeSeriesSample> query_time_series_samples(SQLite::Database& db, TimeSeriesQuery query) {
  std::vector<TimeSeriesSample> samples;
  // The copy is needed because the walker overwrites its sample with the next row.
  for_each_time_series_sample(db, query, [&](const TimeSeriesSample& s) { samples.push_back(s); });
  return samples;
}

std::string query_time_series_text(SQLite::Database& db, const TimeSeriesQuery& query) {
  std::string out = "[";
  for_each_time_series_sample(db, query, [&](const TimeSeriesSample& s) {
    // Only the opening bracket is there before the first sample, so no comma precedes it; no rows
    // give "[]".
    if (out.size() > 1) out.push_back(',');
    json::append_declared_text(out, s);
  });
  out.push_back(']');
  return out;
}

}  // namespace tidewharf::core::time_series
