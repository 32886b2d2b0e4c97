/*
 * Stages stats.json for one container of a bundle: the stored samples of the chosen window or,
 * when the query succeeds but finds none, a single live reading from the engine.
 * collect_container_stats creates the folder, runs the query on the pool for blocking work, falls
 * back to live_stats_snapshot if needed, then writes the file and takes its size. A failed query
 * or live reading is recorded in the returned collection and the file is still written; a failure
 * of the file work itself is thrown to the caller.
 */
#include <SQLiteCpp/Database.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>

#include "core/async/blocking.hpp"
#include "core/container/all_stats.hpp"
#include "core/container/stats.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/command_error.hpp"
#include "core/time_series/query.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "gui/services/diagnostic/collector.hpp"
#include "gui/services/diagnostic/file_job.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace cc = core::container;

namespace {

// Points at string literals; granularity goes to the query and the document, label only into the
// note.
struct StatsWindow {
  const char* granularity;
  const char* label;
};

// The switch has no default, so a compiler can warn about an enumerator without a case; the return
// after it covers a value outside the enumeration.
StatsWindow stats_window(TimeWindow window) {
  switch (window) {
    case TimeWindow::Last15m: return {"raw", "15m"};
    case TimeWindow::Last1h: return {"raw", "1h"};
    case TimeWindow::Last6h: return {"5m", "6h"};
    case TimeWindow::Last24h: return {"5m", "24h"};
  }
  return {"raw", "15m"};
}

// JSON has no NaN or infinity, so such a value, for example a percentage from 0.0 / 0.0, becomes
// null.
nlohmann::json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json sample_json(const core::time_series::TimeSeriesSample& s) {
  return {{"hostId", s.host_id},
          {"containerId", s.container_id},
          {"ts", bundle_timestamp(s.ts)},
          {"cpuPercent", finite_or_null(s.cpu_percent)},
          {"memPercent", finite_or_null(s.mem_percent)},
          {"netRxBytes", s.net_rx_bytes},
          {"netTxBytes", s.net_tx_bytes},
          {"blkReadBytes", s.blk_read_bytes},
          {"blkWriteBytes", s.blk_write_bytes}};
}

// Turns an empty answer into an exception, which collect_container_stats reports as "live stats:
// stats stream empty".
asio::awaitable<cc::StatsSample> read_stats_once(core::engine::EngineClient client, std::string container_id) {
  std::optional<cc::StatsSample> sample = co_await cc::read_container_stats_snapshot(client, container_id, false);
  if (!sample) throw std::runtime_error("stats stream empty");
  co_return std::move(*sample);
}

// One reading, or for a Podman engine (which leaves the previous CPU block
// empty) two readings a second apart, the first as the second's baseline.
asio::awaitable<nlohmann::json> live_stats_snapshot(const CollectorContext& context, std::string container_id) {
  cc::StatsSample reading = co_await read_stats_once(context.client, container_id);
  if (context.engine_kind == core::host_resolver::EngineKind::Podman) {
    cc::CpuBaselineMap first;
    // No earlier baseline exists yet, so this call serves to record the first reading in `first`.
    // The second call measures against it, and `next` is dropped.
    cc::rebase_cpu_sample({}, first, container_id, reading);
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::seconds(1));
    co_await pause.async_wait(asio::use_awaitable);
    reading = co_await read_stats_once(context.client, container_id);
    cc::CpuBaselineMap next;
    cc::rebase_cpu_sample(first, next, container_id, reading);
  }
  const auto [rx, tx] = cc::sum_network_bytes(reading);
  const auto [read, write] = cc::sum_block_io_bytes(reading);
  co_return nlohmann::json{{"ts", bundle_timestamp(utc_now())},
                           {"cpuPercent", finite_or_null(cc::cpu_percent_from_stats(reading))},
                           {"memPercent", finite_or_null(cc::memory_percent(reading))},
                           {"netRxBytes", rx},
                           {"netTxBytes", tx},
                           {"blkReadBytes", read},
                           {"blkWriteBytes", write}};
}

}  // namespace

asio::awaitable<StatsCollection> collect_container_stats(StatsInputs in) {
  const fs::path path = in.folder / "stats.json";
  auto make_folder = [folder = in.folder] {
    fs::create_directories(folder);
    return 0;
  };
  // The folder must exist before either write below. A failure here leaves the function as a
  // BundleError and isn't recorded in out.error.
  co_await file_job(std::move(make_folder));
  const std::string entry = bundle_dir_label(in.folder) + "/stats.json";
  StatsCollection out;
  // Neither the database nor the engine is asked, but the file is staged all the same, with empty
  // samples and a null snapshot.
  if (in.unavailable) {
    nlohmann::json doc = {{"error", "container unavailable: skipped stats collection"},
                          {"samples", nlohmann::json::array()},
                          {"fallback_snapshot", nullptr}};
    co_await write_json_file(path, std::move(doc));
    out.file = co_await stat_staged_file(path, entry);
    out.error = manifest_error(entry, "container unavailable: inspect failed");
    co_return out;
  }
  const UtcTime end = utc_now();
  const UtcTime start = end - std::chrono::seconds(window_seconds(in.window));
  const StatsWindow settings = stats_window(in.window);
  core::time_series::TimeSeriesQuery query{in.host_id, in.container_id, start, end, settings.granularity};
  // Works on copies because it runs on another thread, where it also opens and closes its own
  // connection. Failures come back as text beside an empty vector, so an empty vector alone
  // doesn't mean that the query worked.
  auto run_query = [app = in.app, query]() -> std::pair<std::vector<core::time_series::TimeSeriesSample>,
                                                         std::optional<std::string>> {
    try {
      SQLite::Database db = state::open_gui_database(*app);
      return {core::time_series::query_time_series_samples(db, query), std::nullopt};
    } catch (const core::error::CommandError& e) {
      return {{}, std::string(e.what())};
    } catch (const std::exception& e) {
      return {{}, core::error::CommandError::other(e.what()).what()};
    }
  };
  auto [samples, query_failure] = co_await core::async::run_blocking(std::move(run_query));
  nlohmann::json snapshot = nullptr;
  // Checked before samples.empty(), which is also true after a failed query: a failure is reported
  // as such and takes no live reading.
  if (query_failure) {
    out.error = manifest_error(entry, "query_samples: " + *query_failure);
  } else if (samples.empty()) {
    std::optional<std::string> live_failure;
    try {
      snapshot = co_await live_stats_snapshot(in.context, in.container_id);
    } catch (const std::exception& e) {
      live_failure = e.what();
    }
    if (live_failure) {
      out.error = manifest_error(entry, "live stats: " + *live_failure);
      out.note = "stats.json: no samples and live snapshot failed";
    } else {
      out.note = std::string("stats.json: no time series samples for ") + settings.label +
                 " window; using live snapshot";
    }
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& s : samples) rows.push_back(sample_json(s));
  // fallback_snapshot stays null when there are samples, when the query failed or when the live
  // reading failed.
  nlohmann::json doc = {{"granularity", settings.granularity},
                        {"start_at", bundle_timestamp(start)},
                        {"end_at", bundle_timestamp(end)},
                        {"samples", std::move(rows)},
                        {"fallback_snapshot", std::move(snapshot)}};
  co_await write_json_file(path, std::move(doc));
  out.file = co_await stat_staged_file(path, entry);
  co_return out;
}

}  // namespace tidewharf::gui::services::diagnostic
