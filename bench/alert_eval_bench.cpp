// The evaluation job of one engine event over 100 stored rules, run on the
// database worker as the events worker runs it (target: a median of at most
// 2 ms). Most rules are tested and do not fire, so each records its
// evaluation; a tenth are silenced and a tenth are scoped to other
// containers.

#include <SQLiteCpp/Database.h>

#include <benchmark/benchmark.h>

#include "core/alerts/event_rules.hpp"
#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "testing/paths.hpp"

namespace {

using namespace tidewharf;
using namespace tidewharf::core;

ipc::UpsertAlertRuleInput bench_rule(int i) {
  ipc::UpsertAlertRuleInput in;
  in.name = "rule " + std::to_string(i);
  in.kind = i % 2 ? ipc::AlertRuleKind::HealthUnhealthy : ipc::AlertRuleKind::RestartBurst;
  in.params = i % 2 ? nlohmann::json::object() : nlohmann::json{{"count", 3}, {"windowSeconds", 300}};
  in.severity = ipc::AlertSeverity::Warning;
  in.channels = {"system-default"};
  if (i % 10 == 3) {
    ipc::SilenceWindow w;
    w.start_minutes = 0;
    w.end_minutes = 0;
    in.silence_windows = {w};
  }
  if (i % 10 == 7) {
    in.scope = ipc::AlertScope::ContainerIds;
    in.target_ids = {"elsewhere"};
  }
  return in;
}

void BM_EvaluateOneEventOverHundredRules(benchmark::State& state) {
  testing::TempDir dir("tw-alert-bench");
  db::run_db_migrations(dir / "tidewharf.db");
  // The worker's connection keeps its prepared reads, as the daemon's does.
  db::DbWorker worker(dir / "tidewharf.db");
  worker.run_blocking([&](SQLite::Database& db) {
    for (int i = 0; i < 100; ++i) alerts::save_alert_rule_row(db, bench_rule(i));
  });
  notifier::NotificationDispatcher dispatcher(dir.path(), nullptr);
  alerts::RestartSource restarts;
  engine::EngineEventMessage event;
  event.type = "container";
  event.action = "restart";
  event.actor = engine::EngineEventActor{std::string("c1"), std::map<std::string, std::string>{}};
  for (auto _ : state) {
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    auto fired = worker.run_blocking([&](SQLite::Database& db) {
      return alerts::evaluate_event_rules(db, dispatcher, restarts, "LOCALHOST", event, now, {2, 12 * 60});
    });
    benchmark::DoNotOptimize(fired);
  }
}
BENCHMARK(BM_EvaluateOneEventOverHundredRules)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
