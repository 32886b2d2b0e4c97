/*
 * Checks the statistics store against a migrated database: the form of stored rows, the bucket
 * arithmetic, the fold, the pruning limits and the error texts. Each test calls the store
 * functions directly on the fixture's connection and then reads the tables back with plain SQL.
 * Times are fixed texts and now is passed in, so no result depends on the real clock.
 */
#include "core/time_series/store.hpp"

#include <gtest/gtest.h>

#include "core/time_series/time_series_test_support.hpp"

namespace tidewharf::core::time_series {
namespace {

using TimeSeriesStore = TimeSeriesDb;

// The same batch goes in twice, so the four distinct ids must come from the insert and not from
// the samples. The stored time keeps its milliseconds when it has them and has no fraction when it
// falls on a whole second.
TEST_F(TimeSeriesStore, InsertGivesEveryRowAFreshIdAndTheStoredTimeForm) {
  insert_raw_samples(db_, {});
  EXPECT_EQ(count("SELECT COUNT(*) FROM stats_samples_raw"), 0);
  const std::vector<StatsSample> batch = {sample("a", "2024-05-01T12:05:03.125Z"), sample("b", "2024-05-01T12:05:00Z")};
  insert_raw_samples(db_, batch);
  insert_raw_samples(db_, batch);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM stats_samples_raw"), 4);
  EXPECT_EQ(db_.execAndGet("SELECT ts FROM stats_samples_raw WHERE container_id = 'a' LIMIT 1").getString(),
            "2024-05-01T12:05:03.125+00:00");
  EXPECT_EQ(db_.execAndGet("SELECT ts FROM stats_samples_raw WHERE container_id = 'b' LIMIT 1").getString(),
            "2024-05-01T12:05:00+00:00");
}

// The cases take a time on the mark, one just short of it, one late in a bucket, and one before
// the epoch, where plain truncation would round up to 00:00:00.
TEST_F(TimeSeriesStore, BucketsStartOnFiveMinuteMarks) {
  const struct {
    const char* at;
    const char* bucket;
  } cases[] = {
      {"2024-05-01T12:05:00Z", "2024-05-01T12:05:00+00:00"},
      {"2024-05-01T12:04:59.999Z", "2024-05-01T12:00:00+00:00"},
      {"2024-05-01T12:09:59Z", "2024-05-01T12:05:00+00:00"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:55:00+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::format_rfc3339_utc(floor_to_5m_bucket(at(c.at))), c.bucket) << c.at;
}

// Three rows of container a fall into the bucket from 12:00 to 12:05. Their average CPU is (10 +
// 20 + 30) / 3 = 20, memory is twice that, and the counters give 500 - 100 = 400. The rows at
// 11:59:59 and 12:05:00 carry figures that would shift these results if they were let in.
TEST_F(TimeSeriesStore, AggregationFoldsTheLastCompleteBucket) {
  insert_raw_samples(db_, {
                              sample("a", "2024-05-01T11:59:59Z", 100, 1),  // earlier bucket
                              sample("a", "2024-05-01T12:00:00Z", 10, 500),
                              sample("a", "2024-05-01T12:02:00Z", 20, 100),  // counter dropped: a restart
                              sample("a", "2024-05-01T12:04:59.999Z", 30, 300),
                              sample("a", "2024-05-01T12:05:00Z", 100, 9999),  // the next bucket
                              sample("b", "2024-05-01T12:01:00Z", 7, 42),
                          });
  // Both times lead to the same bucket, the second lying exactly on its end. The count stays at 2,
  // one row per container, because the second fold replaces the first.
  for (const char* now : {"2024-05-01T12:07:30Z", "2024-05-01T12:05:00Z"}) {
    aggregate_5m_samples(db_, at(now));
    EXPECT_EQ(count("SELECT COUNT(*) FROM stats_samples_5m"), 2) << now;
  }
  SQLite::Statement a(db_,
                      "SELECT id, bucket_start, cpu_percent, mem_percent, net_rx_bytes, blk_write_bytes "
                      "FROM stats_samples_5m WHERE container_id = 'a'");
  ASSERT_TRUE(a.executeStep());
  EXPECT_EQ(a.getColumn(0).getString(), "LOCALHOST:a:2024-05-01T12:00:00+00:00");
  EXPECT_EQ(a.getColumn(1).getString(), "2024-05-01T12:00:00+00:00");
  EXPECT_DOUBLE_EQ(a.getColumn(2).getDouble(), 20);
  EXPECT_DOUBLE_EQ(a.getColumn(3).getDouble(), 40);
  EXPECT_EQ(a.getColumn(4).getInt64(), 400);
  EXPECT_EQ(a.getColumn(5).getInt64(), 400);
  // One sample: its own figures and no growth.
  SQLite::Statement b(db_, "SELECT cpu_percent, net_tx_bytes FROM stats_samples_5m WHERE container_id = 'b'");
  ASSERT_TRUE(b.executeStep());
  EXPECT_DOUBLE_EQ(b.getColumn(0).getDouble(), 7);
  EXPECT_EQ(b.getColumn(1).getInt64(), 0);
}

// The cut-offs are 11:00:00.500 on the same day for raw rows and 12:00:00.500 seven days earlier
// for buckets. In each table one row lies exactly on the cut-off and one a second before it.
TEST_F(TimeSeriesStore, PruneKeepsRowsExactlyAtTheCutOffs) {
  const UtcTime now = at("2024-05-08T12:00:00.500Z");
  insert_raw_samples(db_, {sample("old", "2024-05-08T10:59:59.500Z"), sample("kept", "2024-05-08T11:00:00.500Z")});
  db_.exec(
      "INSERT INTO stats_samples_5m (id, host_id, container_id, bucket_start, cpu_percent, mem_percent, net_rx_bytes, "
      "net_tx_bytes, blk_read_bytes, blk_write_bytes) VALUES "
      "('o', 'h', 'old', '2024-05-01T11:59:59.500+00:00', 0, 0, 0, 0, 0, 0), "
      "('k', 'h', 'kept', '2024-05-01T12:00:00.500+00:00', 0, 0, 0, 0, 0, 0)");
  prune_old_samples(db_, now);
  // With a single row left, group_concat gives just its name; a surviving old row would show up in
  // the text.
  EXPECT_EQ(db_.execAndGet("SELECT group_concat(container_id) FROM stats_samples_raw").getString(), "kept");
  EXPECT_EQ(db_.execAndGet("SELECT group_concat(container_id) FROM stats_samples_5m").getString(), "kept");
}

TEST_F(TimeSeriesStore, FailuresNameTheirStep) {
  insert_raw_samples(db_, {sample("a", "2020-01-01T00:00:00Z")});
  db_.exec("DROP TABLE stats_samples_raw");
  // Returns the message so that the checks can compare its start. When nothing is thrown the text
  // is "no error", which matches none of the expected beginnings.
  const auto failure = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const TimeSeriesError& e) {
      EXPECT_EQ(e.kind(), TimeSeriesError::Kind::Database);
      return e.what();
    }
    return "no error";
  };
  // The batch is empty on purpose: preparing the insert alone must already fail on the dropped
  // table. A result of 0 from rfind with position 0 means that the message begins with this text.
  EXPECT_EQ(failure([&] { insert_raw_samples(db_, {}); }).rfind("Failed to prepare raw sample insert: ", 0), 0u);
  EXPECT_EQ(failure([&] { aggregate_5m_samples(db_, at("2024-05-01T12:07:30Z")); })
                .rfind("Failed to aggregate 5m stats samples: ", 0),
            0u);
  // The raw delete fails first; the bucket table is left untouched.
  db_.exec("INSERT INTO stats_samples_5m (id, host_id, container_id, bucket_start, cpu_percent, mem_percent, "
           "net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes) "
           "VALUES ('x', 'h', 'c', '2000-01-01T00:00:00+00:00', 0, 0, 0, 0, 0, 0)");
  EXPECT_EQ(failure([&] { prune_old_samples(db_, at("2024-05-01T12:00:00Z")); })
                .rfind("Failed to prune raw stats samples: no such table", 0),
            0u);
  // The row from the year 2000 is far past the seven days, so it can only have survived because
  // the second delete did not run.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stats_samples_5m"), 1);
}

}  // namespace
}  // namespace tidewharf::core::time_series
