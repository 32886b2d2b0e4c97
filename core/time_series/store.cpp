/*
 * Writes, condenses and deletes container statistics in SQLite. Raw rows go in one by one, a
 * five-minute bucket is folded from them once it has passed, and pruning removes both kinds by
 * age. The fold reads raw rows only, so it has to run before they are pruned. Each statement runs
 * inside time_series_step, which gives a failure the name of its step.
 */
#include "core/time_series/store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>

#include "core/host_resolver/uuid.hpp"
#include "core/time_series/sqlite_step.hpp"

namespace tidewharf::core::time_series {
namespace {

UtcTime seconds_before(UtcTime t, std::int64_t seconds) { return t - std::chrono::seconds(seconds); }

}  // namespace

void insert_raw_samples(SQLite::Database& db, const std::vector<StatsSample>& samples) {
  // Prepared once for the whole batch, and before the loop, so a missing table is reported even
  // when there are no samples.
  auto insert = time_series_step("Failed to prepare raw sample insert", [&] {
    return SQLite::Statement(db,
                             "INSERT INTO stats_samples_raw (id, host_id, container_id, ts, cpu_percent, mem_percent, "
                             "net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  });
  for (const auto& s : samples) {
    time_series_step("Failed to insert raw time-series sample", [&] {
      // A statement that has run to its end must be reset before it takes new values and runs
      // again.
      insert.reset();
      insert.bind(1, host_resolver::random_uuid_v4());
      insert.bind(2, s.host_id);
      insert.bind(3, s.container_id);
      insert.bind(4, db::format_rfc3339_utc(s.ts));
      insert.bind(5, s.cpu_percent);
      insert.bind(6, s.mem_percent);
      insert.bind(7, s.net_rx_bytes);
      insert.bind(8, s.net_tx_bytes);
      insert.bind(9, s.blk_read_bytes);
      insert.bind(10, s.blk_write_bytes);
      insert.exec();
    });
  }
}

UtcTime floor_to_5m_bucket(UtcTime t) {
  using namespace std::chrono;
  // Rounding down to whole seconds first drops the fraction: 12:04:59.999 becomes 12:04:59, has
  // remainder 299 and lands on 12:00:00.
  const auto secs = floor<seconds>(t).time_since_epoch().count();
  auto rem = secs % kBucketSeconds;
  // The remainder of a negative number is negative in C++. One second before the epoch gives -1,
  // which becomes 299, so the bucket starts at -300 and not at 0.
  if (rem < 0) rem += kBucketSeconds;
  return UtcTime{seconds(secs - rem)};
}

void aggregate_5m_samples(SQLite::Database& db, UtcTime now) {
  // At 12:07:30 the end is 12:05:00 and the start 12:00:00. The bucket still filling is left out,
  // and a row exactly at the end belongs to the next one.
  const UtcTime end = floor_to_5m_bucket(now);
  const UtcTime start = seconds_before(end, kBucketSeconds);
  time_series_step("Failed to aggregate 5m stats samples", [&] {
    // The id is built from host, container and bucket start, so a second fold of the same bucket
    // replaces its row instead of adding one. Percentages are averaged; the byte columns hold the
    // largest counter less the smallest, which is 0 for a single sample.
    SQLite::Statement fold(
        db,
        "INSERT OR REPLACE INTO stats_samples_5m (id, host_id, container_id, bucket_start, cpu_percent, mem_percent, "
        "net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes) "
        "SELECT host_id || ':' || container_id || ':' || ?1, host_id, container_id, ?1, "
        "AVG(cpu_percent), AVG(mem_percent), "
        "MAX(net_rx_bytes) - MIN(net_rx_bytes), MAX(net_tx_bytes) - MIN(net_tx_bytes), "
        "MAX(blk_read_bytes) - MIN(blk_read_bytes), MAX(blk_write_bytes) - MIN(blk_write_bytes) "
        "FROM stats_samples_raw WHERE ts >= ?1 AND ts < ?2 GROUP BY host_id, container_id");
    fold.bind(1, db::format_rfc3339_utc(start));
    fold.bind(2, db::format_rfc3339_utc(end));
    fold.exec();
  });
}

// The two deletes are separate steps: if the raw one throws, the bucket rows are not touched.
void prune_old_samples(SQLite::Database& db, UtcTime now) {
  time_series_step("Failed to prune raw stats samples", [&] {
    SQLite::Statement prune(db, "DELETE FROM stats_samples_raw WHERE ts < ?1");
    prune.bind(1, db::format_rfc3339_utc(seconds_before(now, kRawRetentionSeconds)));
    prune.exec();
  });
  time_series_step("Failed to prune aggregated stats samples", [&] {
    SQLite::Statement prune(db, "DELETE FROM stats_samples_5m WHERE bucket_start < ?1");
    prune.bind(1, db::format_rfc3339_utc(seconds_before(now, kBucketRetentionSeconds)));
    prune.exec();
  });
}

}  // namespace tidewharf::core::time_series
