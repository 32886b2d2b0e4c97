/*
 * Gives the statistics tests a temporary database with the full schema and short helpers for
 * times, samples and counts.
 */
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/timestamp.hpp"
#include "core/time_series/store.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::time_series {

// A database migrated by the real migrations.
class TimeSeriesDb : public ::testing::Test {
 protected:
  // The comma operator finishes the migrations before the connection is opened. Both need dir_,
  // which must therefore stay declared before db_.
  TimeSeriesDb() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}

  static UtcTime at(const std::string& text) { return db::parse_timestamp_column(text); }
  // Memory is set to twice the CPU figure and all four byte counters to rx, so expected values are
  // easy to work out.
  static StatsSample sample(const std::string& container, const std::string& ts, double cpu = 1, std::int64_t rx = 0) {
    return StatsSample{.host_id = "LOCALHOST", .container_id = container, .ts = at(ts), .cpu_percent = cpu,
                       .mem_percent = cpu * 2, .net_rx_bytes = rx, .net_tx_bytes = rx, .blk_read_bytes = rx,
                       .blk_write_bytes = rx};
  }
  std::int64_t count(const std::string& sql) { return db_.execAndGet(sql).getInt64(); }

  testing::TempDir dir_;
  SQLite::Database db_;
};

}  // namespace tidewharf::core::time_series
