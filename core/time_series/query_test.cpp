/*
 * Tests the time-series reader on a database fixture: range and order, the JSON text against the
 * list writer's, and the wording of failures. Several cases hinge on stored times being compared
 * as text, so the ranges are chosen by how the texts sort and not just by the instants. The last
 * test needs no database and covers the records' JSON form.
 */
#include "core/time_series/query.hpp"

#include <gtest/gtest.h>

#include "core/time_series/time_series_test_support.hpp"
#include "json/error.hpp"
#include "json/list_text.hpp"
#include "json/record.hpp"

namespace tidewharf::core::time_series {
namespace {

using TimeSeriesReader = TimeSeriesDb;

// Host and container stay fixed; the default bounds span one hour, ends included.
TimeSeriesQuery range(const std::string& granularity, const char* from = "2024-05-01T10:00:00Z",
                      const char* to = "2024-05-01T11:00:00Z") {
  return TimeSeriesQuery{"LOCALHOST", "a", db::parse_timestamp_column(from), db::parse_timestamp_column(to),
                         granularity};
}

std::string reader_failure(SQLite::Database& db, TimeSeriesQuery q) {
  try {
    query_time_series_samples(db, std::move(q));
  } catch (const TimeSeriesError& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(TimeSeriesReader, ReadsTheClosedRangeOfOneContainerInTimeOrder) {
  // Inserted out of order. The samples with 9 must stay out: one is a millisecond past the end,
  // the other belongs to container "b".
  insert_raw_samples(db_, {sample("a", "2024-05-01T10:30:00Z", 2), sample("a", "2024-05-01T10:00:00Z", 1),
                           sample("a", "2024-05-01T11:00:00Z", 3), sample("a", "2024-05-01T11:00:00.001Z", 9),
                           sample("b", "2024-05-01T10:30:00Z", 9)});
  std::vector<double> cpu;
  for (const auto& s : query_time_series_samples(db_, range("raw"))) cpu.push_back(s.cpu_percent);
  EXPECT_EQ(cpu, (std::vector<double>{1, 2, 3}));
  // Swapped bounds match no row and are no error.
  EXPECT_TRUE(query_time_series_samples(db_, range("raw", "2024-05-01T11:00:00Z", "2024-05-01T10:00:00Z")).empty());

  // The bucket table by its bucket start, and stored times in the other
  // forms (the bounds compare as texts, so the space form sorts before the
  // day's "T" times); an integer percentage reads as a float.
  db_.exec(
      "INSERT INTO stats_samples_5m (id, host_id, container_id, bucket_start, cpu_percent, mem_percent, net_rx_bytes, "
      "net_tx_bytes, blk_read_bytes, blk_write_bytes) VALUES "
      "('1', 'LOCALHOST', 'a', '2024-05-01 10:00:00', 5, 1.5, -1, 2, 3, 4), "
      "('2', 'LOCALHOST', 'a', '2024-05-01T12:00:00+02:00', 6, 0, 0, 0, 0, 0)");
  // The lower bound lies a day early to admit the space form; the second row's text reads 12:00,
  // so the upper bound must be past that although its instant is 10:00 UTC.
  const auto buckets = query_time_series_samples(db_, range("5m", "2024-04-30T00:00:00Z", "2024-05-01T13:00:00Z"));
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0], (TimeSeriesSample{"LOCALHOST", "a", db::parse_timestamp_column("2024-05-01T10:00:00Z"), 5, 1.5,
                                          -1, 2, 3, 4}));
  // 12:00 at +02:00 is the same instant as the first row, yet it comes second because a space
  // sorts before "T".
  EXPECT_EQ(buckets[1].ts, db::parse_timestamp_column("2024-05-01T10:00:00Z"));
}

TEST_F(TimeSeriesReader, TheAnswerTextIsTheListsText) {
  // Texts longer than a short string holds, times with and without a
  // fraction, a stored integer percentage, negative counters, a figure
  // written as null.
  const std::string long_host(40, 'h');
  insert_raw_samples(db_, {sample("a", "2024-05-01T10:30:00.250Z", 2.5, -7), sample("a", "2024-05-01T10:00:00Z", 0),
                           StatsSample{.host_id = long_host, .container_id = "a", .ts = at("2024-05-01T10:10:00Z")}});
  // The product overflows to infinity, which JSON cannot hold and which is written as null;
  // 9007199254740993 is 2^53 + 1, which a double would round.
  db_.exec("INSERT INTO stats_samples_5m (id, host_id, container_id, bucket_start, cpu_percent, mem_percent, "
           "net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes) VALUES "
           "('1', 'LOCALHOST', 'a', '2024-05-01 10:00:00', 5, 1e300 * 1e300, -1, 2, 3, 9007199254740993), "
           "('2', 'LOCALHOST', 'a', '2024-05-01T12:05:00.123456789+02:00', 0.1, 1e-7, 0, 0, 0, 0)");
  const auto whole_day = [](const char* granularity, std::string host) {
    auto q = range(granularity, "2024-04-30T00:00:00Z", "2024-05-01T23:00:00Z");
    q.host_id = std::move(host);
    return q;
  };
  // The two raw hosts share container "a", so the counts also show that the host is matched.
  const struct {
    TimeSeriesQuery query;
    std::size_t rows;
  } cases[] = {
      {whole_day("raw", "LOCALHOST"), 2}, {whole_day("raw", long_host), 1}, {whole_day("5m", "LOCALHOST"), 2},
      {whole_day("raw", "nobody"), 0},
  };
  for (const auto& c : cases) {
    const auto samples = query_time_series_samples(db_, c.query);
    EXPECT_EQ(samples.size(), c.rows) << c.query.granularity << " " << c.query.host_id;
    EXPECT_EQ(query_time_series_text(db_, c.query), json::list_to_text(samples))
        << c.query.granularity << " " << c.query.host_id;
  }
  // Equal bounds still select a sample at that very instant.
  EXPECT_EQ(query_time_series_text(db_, range("raw", "2024-05-01T10:30:00.250Z", "2024-05-01T10:30:00.250Z")),
            R"([{"hostId":"LOCALHOST","containerId":"a","ts":"2024-05-01T10:30:00.250Z","cpuPercent":2.5,)"
            R"("memPercent":5.0,"netRxBytes":-7,"netTxBytes":-7,"blkReadBytes":-7,"blkWriteBytes":-7}])");
  EXPECT_THROW(query_time_series_text(db_, range("hour")), TimeSeriesError);
}

TEST_F(TimeSeriesReader, RefusalsAndColumnFailuresCarryTheirTexts) {
  // The match is by exact text, case included, and the message repeats the refused text.
  for (const char* g : {"RAW", "5M", "1h", ""}) {
    EXPECT_EQ(reader_failure(db_, range(g)), std::string("Unknown time-series granularity: ") + g);
  }
  db_.exec(
      "INSERT INTO stats_samples_raw (id, host_id, container_id, ts, cpu_percent, mem_percent, net_rx_bytes, "
      "net_tx_bytes, blk_read_bytes, blk_write_bytes) VALUES "
      "('1', 'LOCALHOST', 'a', '2024-05-01 noon', 0, 0, 0, 0, 0, 0)");
  // "2024-05-01 noon" sorts before "2024-05-01T10", so the default range would miss the row and
  // never reach the time parser.
  EXPECT_EQ(reader_failure(db_, range("raw", "1970-01-01T00:00:00Z", "2100-01-01T00:00:00Z")).rfind(
                "Failed to parse timestamp: ", 0),
            0u);
  // With a readable time again, reading gets past that column, which comes first, to the one
  // broken next.
  db_.exec("UPDATE stats_samples_raw SET ts = '2024-05-01T10:00:00+00:00'");
  // The column is NOT NULL in the schema; a rebuilt table without it holds one.
  db_.exec("ALTER TABLE stats_samples_raw RENAME TO old_raw");
  // CREATE TABLE AS copies names and rows without the NOT NULL constraints, so the update below
  // can store a NULL.
  db_.exec("CREATE TABLE stats_samples_raw AS SELECT * FROM old_raw");
  db_.exec("UPDATE stats_samples_raw SET net_tx_bytes = NULL");
  EXPECT_EQ(reader_failure(db_, range("raw")).rfind("Failed to read time-series net_tx_bytes: ", 0), 0u);
  db_.exec("DROP TABLE stats_samples_raw");
  // SQLite looks tables up when it compiles a statement, so a missing one fails at prepare, not at
  // execution.
  EXPECT_EQ(reader_failure(db_, range("raw")).rfind("Failed to prepare time-series query: ", 0), 0u);
}

TEST(TimeSeriesRecords, QueryReadingAndSampleWriting) {
  // An unknown granularity and the extra "limit" key are both accepted here; the granularity is
  // judged when the query runs.
  const auto q = json::read_text<TimeSeriesQuery>(
      R"({"hostId":"h","containerId":"c","startAt":"2025-03-01T12:00:00+02:00","endAt":"2025-03-01T12:00:00Z","granularity":"1h","limit":3})");
  EXPECT_EQ(q.start_at, db::parse_timestamp_column("2025-03-01T10:00:00Z"));
  EXPECT_EQ(q.granularity, "1h");
  const auto refusal = [](const std::string& text) {
    try {
      json::read_text<TimeSeriesQuery>(text);
    } catch (const json::Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Three fields are absent; the error names the first in the record's order.
  EXPECT_EQ(refusal(R"({"hostId":"h","containerId":"c"})").rfind("missing field `startAt`", 0), 0u);
  EXPECT_EQ(refusal(R"({"hostId":"h","containerId":"c","startAt":1,"endAt":"2025-03-01T12:00:00Z","granularity":"raw"})")
                .rfind("invalid type: integer `1`, expected an RFC 3339 formatted date and time string", 0),
            0u);

  // Infinity becomes null, while the microseconds and the negative counter are kept.
  TimeSeriesSample s{"h", "c", db::parse_timestamp_column("2025-03-01T10:05:00.123456Z"),
                     std::numeric_limits<double>::infinity(), 2.5, -1, 2, 3, 4};
  EXPECT_EQ(json::to_text(s),
            R"({"hostId":"h","containerId":"c","ts":"2025-03-01T10:05:00.123456Z","cpuPercent":null,"memPercent":2.5,)"
            R"("netRxBytes":-1,"netTxBytes":2,"blkReadBytes":3,"blkWriteBytes":4})");
}

}  // namespace
}  // namespace tidewharf::core::time_series
