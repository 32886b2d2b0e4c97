/*
 * Runs collect_container_stats against a scripted engine and a freshly migrated database with no
 * stored samples, so that each run takes the live reading path. collect builds the inputs, drives
 * the coroutine to its end and returns the result, the parsed stats.json, the number of statistics
 * requests and the time taken. The tests check the Docker and Podman ways of measuring CPU and the
 * record of an empty answer.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>

#include "core/db/baseline.hpp"
#include "gui/services/diagnostic/collector.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::gui::services::diagnostic {
namespace {

namespace fs = std::filesystem;
namespace hr = core::host_resolver;

// One statistics reading: `total` ns of CPU used, read at `read`, with the
// engine's own previous block half a second of CPU and one second before.
std::string reading(std::uint64_t total, const char* read, const char* preread) {
  // `total` must be at least 500000000, or the unsigned subtraction wraps. With 2000000000 the
  // previous block holds 1500000000. Memory of 50 out of 200 gives 25 percent.
  return nlohmann::json{{"read", read},
                        {"preread", preread},
                        {"cpu_stats", {{"cpu_usage", {{"total_usage", total}}}, {"online_cpus", 1}}},
                        {"precpu_stats", {{"cpu_usage", {{"total_usage", total - 500000000}}}}},
                        {"memory_stats", {{"usage", 50}, {"limit", 200}}}}
      .dump();
}

struct StatsRun {
  StatsCollection collected;
  nlohmann::json document;
  std::size_t stats_requests = 0;
  std::chrono::milliseconds took{};
};

StatsRun collect(testing::ScriptedEngine& engine, hr::EngineKind kind) {
  testing::TempDir dir{"tw-diag-stats"};
  core::db::run_db_migrations(dir / "tidewharf.db");
  boost::asio::io_context io;
  CollectorContext context{core::engine::EngineClient(core::engine::EngineEndpoint::unix_socket(engine.socket_path())),
                           dir.path(), kind};
  StatsInputs inputs{"c1",           dir / "web", "LOCALHOST", context,
                     std::make_shared<testing::RecordingAppHandle>(dir.path(), std::nullopt),
                     TimeWindow::Last1h, false};
  const auto start = std::chrono::steady_clock::now();
  // io.run() returns once the coroutine has finished, so done.get() doesn't block; it rethrows an
  // exception that left the coroutine.
  auto done = boost::asio::co_spawn(io, collect_container_stats(std::move(inputs)), boost::asio::use_future);
  io.run();
  StatsRun out;
  out.collected = done.get();
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  out.document = nlohmann::json::parse(testing::read_file(dir / "web" / "stats.json"));
  // Each matching request adds 1, so other engine calls don't count.
  for (const auto& r : engine.requests()) out.stats_requests += r.find("/containers/c1/stats") != std::string::npos;
  return out;
}

TEST(LiveStatsSnapshot, PodmanTakesTwoReadingsASecondApartOtherEnginesOne) {
  const std::string body = reading(2000000000, "2025-03-01T10:00:01Z", "2025-03-01T10:00:00Z");
  {
    testing::ScriptedEngine engine({{"GET /containers/c1/stats", {200, body}}});
    StatsRun run = collect(engine, hr::EngineKind::Docker);
    EXPECT_EQ(run.stats_requests, 1u);
    const auto& snap = run.document["fallback_snapshot"];
    // Half a second of CPU over the engine's one-second interval.
    EXPECT_DOUBLE_EQ(snap["cpuPercent"].get<double>(), 50.0);
    EXPECT_DOUBLE_EQ(snap["memPercent"].get<double>(), 25.0);
    EXPECT_EQ(run.document["granularity"], "raw");
    EXPECT_EQ(run.collected.note, "stats.json: no time series samples for 1h window; using live snapshot");
    // Falling back to a live reading is noted, not reported as an error.
    EXPECT_FALSE(run.collected.error);
    EXPECT_EQ(run.collected.file.zip_path, "web/stats.json");
  }
  {
    testing::ScriptedEngine engine({{"GET /containers/c1/stats", {200, body}}});
    // Both requests get the same body, so the CPU difference is 2000000000 - 2000000000 = 0. Had
    // the engine's own previous block been used, the result would be 50 as for Docker.
    StatsRun run = collect(engine, hr::EngineKind::Podman);
    EXPECT_EQ(run.stats_requests, 2u);
    EXPECT_GE(run.took, std::chrono::milliseconds(1000));
    // The second reading measured against the first: no CPU used between.
    EXPECT_DOUBLE_EQ(run.document["fallback_snapshot"]["cpuPercent"].get<double>(), 0.0);
  }
}

TEST(LiveStatsSnapshot, AnAnswerWithoutAReadingIsRecordedWithItsNote) {
  testing::ScriptedEngine engine({{"GET /containers/c1/stats", {200, ""}}});
  StatsRun run = collect(engine, hr::EngineKind::Docker);
  // Stops the test here if no error is set, because the next lines dereference it.
  ASSERT_TRUE(run.collected.error);
  EXPECT_EQ(run.collected.error->reason, "live stats: stats stream empty");
  EXPECT_EQ(run.collected.error->file, "web/stats.json");
  EXPECT_EQ(run.collected.note, "stats.json: no samples and live snapshot failed");
  EXPECT_TRUE(run.document["fallback_snapshot"].is_null());
  EXPECT_EQ(run.document["samples"], nlohmann::json::array());
}

}  // namespace
}  // namespace tidewharf::gui::services::diagnostic
