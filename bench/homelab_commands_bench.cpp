// The desktop program's home-lab commands through the command handler, as
// the shell calls them.
// Usage:
//   homelab_commands_bench fleet <data folder> <calls>
//     times <calls> fleet_hosts calls, forwarded to the daemon whose
//     discovery file is in the folder, after 20 unmeasured ones, and prints
//     "handler <seconds>" for each;
//   homelab_commands_bench seed <data folder> <rows>
//     migrates the folder's database and stores <rows> raw statistics rows
//     of container "c1", one a second from 2024-05-01T00:00:00Z;
//   homelab_commands_bench series <data folder> <runs>
//     times <runs> query_time_series calls over every row "seed" stored,
//     after one unmeasured call, and prints "series <rows> <mean ms>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include "bench/lib/command_calls.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/timestamp.hpp"
#include "core/time_series/store.hpp"
#include "gui/state/daemon_access.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

void use_folder(testing::CommandRuntime& handler, const std::string& folder) {
  auto app = std::make_shared<testing::RecordingAppHandle>(std::filesystem::path(folder), std::nullopt);
  handler.ctx.app = app;
  handler.run(gui::state::set_daemon_bootstrap_context(handler.ctx.state, app, folder));
}

int fleet_calls(const std::string& folder, int calls) {
  testing::CommandRuntime handler;
  use_folder(handler, folder);
  bench::print_call_seconds("handler", bench::command_call_times(handler, "fleet_hosts", nlohmann::json::object(), calls));
  return 0;
}

int seed(const std::string& folder, int rows) {
  const auto path = std::filesystem::path(folder) / core::db::kDatabaseFileName;
  core::db::run_db_migrations(path);
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  const auto first = core::db::parse_timestamp_column("2024-05-01T00:00:00Z");
  std::vector<core::time_series::StatsSample> samples;
  samples.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    samples.push_back({.host_id = "LOCALHOST", .container_id = "c1", .ts = first + std::chrono::seconds(i),
                       .cpu_percent = (i % 1000) / 10.0, .mem_percent = (i % 500) / 5.0, .net_rx_bytes = i * 1024LL,
                       .net_tx_bytes = i * 512LL, .blk_read_bytes = i * 4096LL, .blk_write_bytes = i * 2048LL});
  }
  SQLite::Transaction batch(db);
  core::time_series::insert_raw_samples(db, samples);
  batch.commit();
  return 0;
}

int series_runs(const std::string& folder, int runs) {
  testing::CommandRuntime handler;
  use_folder(handler, folder);
  const nlohmann::json args = {{"query",
                                {{"hostId", "LOCALHOST"}, {"containerId", "c1"}, {"startAt", "2024-05-01T00:00:00Z"},
                                 {"endAt", "2024-05-31T00:00:00Z"}, {"granularity", "raw"}}}};
  const auto rows = nlohmann::json::parse(handler.resolved_text("query_time_series", args)).size();
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) handler.resolved_text("query_time_series", args);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
  std::printf("series %zu %.1f\n", rows, ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (argc == 4 && mode == "fleet") return fleet_calls(argv[2], std::stoi(argv[3]));
    if (argc == 4 && mode == "seed") return seed(argv[2], std::stoi(argv[3]));
    if (argc == 4 && mode == "series") return series_runs(argv[2], std::stoi(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "homelab_commands_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the top of homelab_commands_bench.cpp\n");
  return 2;
}
