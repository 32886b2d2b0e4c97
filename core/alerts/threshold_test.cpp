/*
 * Checks resource threshold rules at two levels: the pure window functions on literal times and
 * values, then stored rules against a migrated temporary database. The fixture saves a rule and
 * feeds raw samples through the database worker, then runs either the evaluation step alone with a
 * chosen time or the whole handler. The evaluation tests look at which rule and container fire and
 * what state is left behind. The handler test follows a firing on to the notification, the stored
 * event and the cooldown that results from it.
 */
#include "core/alerts/threshold.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/alerts/alerts_test_support.hpp"
#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::alerts {
namespace {

using Json = nlohmann::json;
using std::chrono::seconds;

UtcTime at(const char* text) { return parse_db_timestamp(text); }

TEST(ThresholdWindow, CoverageAndBreach) {
  const UtcTime start = at("2026-03-01T10:00:00Z"), now = at("2026-03-01T10:01:00Z");
  // Lists the times from `from` up to and including `now`; from `start` in steps of 5 s that makes
  // 13 entries, 0 s to 60 s.
  const auto every = [&](UtcTime from, seconds step) {
    std::vector<UtcTime> times;
    for (UtcTime t = from; t <= now; t += step) times.push_back(t);
    return times;
  };
  EXPECT_TRUE(window_is_covered(every(start, seconds(5)), start, now));
  // The samples fall at 9, 19, 29, 39, 49 and 59 s, so a late first sample, gaps of exactly 10 s
  // and an early last sample are all accepted.
  EXPECT_TRUE(window_is_covered(every(start + seconds(9), seconds(10)), start, now));
  // The samples run from 11 s to 56 s with small gaps, so the late start alone makes the window
  // uncovered.
  EXPECT_FALSE(window_is_covered(every(start + seconds(11), seconds(5)), start, now));
  // Both ends are sampled exactly here; the gaps inside, 10.5 s and 49.5 s, are what break the
  // coverage.
  EXPECT_FALSE(window_is_covered({start, start + std::chrono::milliseconds(10500), now}, start, now));
  EXPECT_FALSE(window_is_covered({start, start + seconds(5)}, start, now));  // ends 55 s early
  EXPECT_FALSE(window_is_covered({}, start, now));
  EXPECT_TRUE(window_is_covered({now, start + seconds(10), start + seconds(20), start + seconds(30), start + seconds(40),
                                 start + seconds(50)},
                                start, now));  // any order

  // A breach needs every value to satisfy the comparison: 79.9 among 80 and 90 is enough to
  // prevent one. No values and NaN count as no breach, and the "<" row expects none although 0 is
  // below 50.
  const struct {
    const char* op;
    double threshold;
    std::vector<double> values;
    bool breached;
  } cases[] = {
      {">", 50, {50, 50}, false}, {">=", 50, {50, 50}, true}, {">=", 80, {80, 79.9, 90}, false},
      {">=", 50, {}, false},      {">=", 50, {NAN}, false},   {"<", 50, {0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_breaches_threshold({"cpu", c.op, c.threshold, 60}, c.values), c.breached) << c.op << c.threshold;
  }
  EXPECT_EQ(parse_threshold_metric("mem_percent"), ThresholdMetric::MemPercent);
  // Metric names are case-sensitive: "cpu" is accepted in the rules below, "CPU" is not.
  EXPECT_THROW(parse_threshold_metric("CPU"), AlertError);
  EXPECT_THROW(parse_threshold_operator("=>"), AlertError);
}

// GoogleTest builds a new fixture for each test, so rules, samples, notifications and lookups
// never carry over from one test to the next.
class ThresholdRules : public ::testing::Test {
 protected:
  ThresholdRules() {
    // The schema has to exist before the worker is given the database file.
    db::run_db_migrations(dir_ / "tidewharf.db");
    worker_ = std::make_shared<db::DbWorker>(dir_ / "tidewharf.db");
    dispatcher_ = std::make_shared<notifier::NotificationDispatcher>(dir_.path(), system_);
    handler_ = std::make_shared<ThresholdHandler>(
        worker_, dispatcher_,
        [this](std::string host) -> boost::asio::awaitable<std::map<std::string, std::string>> {
          // The host is noted before the possible throw, so a failed lookup still counts as a
          // lookup.
          lookups_.push_back(host);
          if (!projects_) throw std::runtime_error("engine unreachable");
          co_return *projects_;
        },
        [] { return LocalMoment{0, 12 * 60}; });
  }
  template <class F>
  auto on_db(F f) {
    // Waits for the worker to run `f` and returns its result, so a write made here is finished
    // before the test goes on.
    return worker_->run_blocking(std::move(f));
  }
  std::string save(std::string name, Json params, ipc::AlertScope scope = ipc::AlertScope::AllContainers,
                   std::vector<std::string> targets = {}, bool silenced = false) {
    ipc::UpsertAlertRuleInput in;
    in.name = std::move(name);
    in.kind = ipc::AlertRuleKind::ResourceThreshold;
    in.scope = scope;
    in.target_ids = std::move(targets);
    in.params = std::move(params);
    in.severity = ipc::AlertSeverity::Warning;
    // No test creates a channel called "missing", so the deliveries checked below hold
    // "system-default" alone.
    in.channels = {"system-default", "missing"};
    // The cooldown test relies on this length: a firing 59 s ago still blocks the rule, one 60 s
    // ago does not.
    in.cooldown_seconds = 60;
    if (silenced) {
      ipc::SilenceWindow all_day;
      // Equal start and end cover the whole day, so the rule is silent at the fixture's fixed
      // local moment too.
      all_day.start_minutes = 0;
      all_day.end_minutes = 0;
      in.silence_windows = {all_day};
    }
    return on_db([in](SQLite::Database& db) { return save_alert_rule_row(db, in).id; });
  }
  // Samples of `container` every 5 s from 60 s before `now` to `now`.
  void feed(const std::string& container, double value, UtcTime now) {
    std::vector<time_series::StatsSample> rows;
    // Counting from 60 down to 0 includes both ends, which gives 13 rows and covers a 60 s window
    // completely.
    for (int s = 60; s >= 0; s -= 5) {
      rows.push_back({.host_id = "LOCALHOST", .container_id = container, .ts = now - seconds(s), .cpu_percent = value});
    }
    on_db([rows](SQLite::Database& db) { time_series::insert_raw_samples(db, rows); });
  }
  // A batch entry without any measurement: it only says which container reported. The values that
  // trip a rule come from the rows stored by `feed`.
  static time_series::StatsSample in_batch(const std::string& container) {
    return {.host_id = "LOCALHOST", .container_id = container};
  }
  // Runs the evaluation step without the handler, so the test picks `now` and gets the firings
  // back instead of having them delivered.
  std::vector<FiredThreshold> evaluate(std::vector<time_series::StatsSample> batch, UtcTime now) {
    return on_db([this, batch, now](SQLite::Database& db) {
      return handle_threshold_sample(db, *dispatcher_, batch, {}, now, LocalMoment{0, 12 * 60});
    });
  }
  // Only an AlertError becomes text; another exception leaves this method and fails the test.
  std::string handling_failure(std::vector<time_series::StatsSample> batch) {
    try {
      testing::run_async(handler_->handle_samples("LOCALHOST", std::move(batch)));
    } catch (const AlertError& e) {
      return e.what();
    }
    return "no error";
  }

  // Declared first and so destroyed last, after the fixture has let go of the worker and the
  // handler that use the folder.
  testing::TempDir dir_;
  std::shared_ptr<db::DbWorker> worker_;
  std::shared_ptr<ScriptedSystemNotifier> system_ = std::make_shared<ScriptedSystemNotifier>(std::vector<notifier::DeliveryOutcome>{});
  std::shared_ptr<notifier::NotificationDispatcher> dispatcher_;
  // While this is unset the project lookup throws; once set, it maps container ids to compose
  // project names.
  std::optional<std::map<std::string, std::string>> projects_;
  std::vector<std::string> lookups_;
  std::shared_ptr<ThresholdHandler> handler_;
};

TEST_F(ThresholdRules, ACoveredBreachFiresOncePerRuleForTheFirstContainer) {
  const UtcTime now = at("2026-03-01T10:01:00Z");
  const std::string rule = save("High CPU", {{"metric", "cpu"}, {"operator", ">="}, {"threshold", 80}, {"durationSeconds", 60}});
  // The array form of the parameters reads too.
  const std::string array = save("Array", Json::array({"mem_percent", ">", 90, 60}));
  feed("c1", 85, now);
  feed("c2", 95, now);
  feed("cool", 10, now);
  // Both c1 (85) and c2 (95) breach the limit of 80, yet the rule fires once. The batch order
  // decides for which container: "cool" is passed over, and c2 comes before c1 although c1 was
  // stored first.
  const auto fired = evaluate({in_batch("cool"), in_batch("c2"), in_batch("c1")}, now);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].rule.id, rule);
  EXPECT_EQ(fired[0].container_id, "c2");
  ASSERT_EQ(fired[0].deliveries.size(), 1u);  // the missing channel is left out
  EXPECT_EQ(fired[0].deliveries[0].channel_id, "system-default");
  // Nothing is written for a firing here; the other rule was evaluated.
  const auto evaluated_at = [&](const std::string& id) {
    return on_db([id](SQLite::Database& db) { return read_rule_evaluation_state(db, id); }).last_evaluated_at;
  };
  EXPECT_EQ(evaluated_at(rule), std::nullopt);
  EXPECT_EQ(evaluated_at(array), now);
}

TEST_F(ThresholdRules, CooldownSilenceAndABrokenRule) {
  const UtcTime now = at("2026-03-01T10:01:00Z");
  const std::string cooling = save("Cooling", {{"metric", "cpu"}, {"operator", ">"}, {"threshold", 1}, {"durationSeconds", 60}});
  feed("c1", 50, now);
  // The firing lies 59 s back, one second short of the 60 s cooldown, so the breach by c1 must not
  // fire.
  on_db([&](SQLite::Database& db) { record_rule_fired(db, cooling, now - seconds(59), now - seconds(120)); });
  EXPECT_TRUE(evaluate({in_batch("c1")}, now).empty());
  // A rule in its cooldown is not marked evaluated either: the time is still that of the recorded
  // firing.
  EXPECT_EQ(on_db([&](SQLite::Database& db) { return read_rule_evaluation_state(db, cooling); }).last_evaluated_at,
            now - seconds(59));
  // Exactly at the cut-off the rule is evaluated again, and fires.
  EXPECT_EQ(evaluate({in_batch("c1")}, now + seconds(1)).size(), 1u);

  // A silenced rule is only marked evaluated.
  on_db([](SQLite::Database& db) { db.exec("DELETE FROM alert_rules"); });
  const std::string quiet = save("Quiet", {{"metric", "cpu"}, {"operator", ">"}, {"threshold", 1}, {"durationSeconds", 60}},
                                 ipc::AlertScope::AllContainers, {}, true);
  // c1 still breaches with 50 against a limit of 1, so the silence window is what holds the firing
  // back.
  EXPECT_TRUE(evaluate({in_batch("c1")}, now).empty());
  EXPECT_EQ(on_db([&](SQLite::Database& db) { return read_rule_evaluation_state(db, quiet); }).last_evaluated_at, now);

  // A metric the save would refuse fails the whole evaluation.
  save("Broken", {{"metric", "cpu"}, {"operator", ">"}, {"threshold", 1}, {"durationSeconds", 60}});
  // The rule is saved with a valid metric and then changed in the table, which gets the bad name
  // past the checks made on saving.
  on_db([](SQLite::Database& db) {
    db.exec(R"(UPDATE alert_rules SET params_json = '{"metric":"cpu_percent","operator":">","threshold":1,"durationSeconds":60}' WHERE name = 'Broken')");
  });
  const std::string failure = handling_failure({in_batch("c1")});
  EXPECT_NE(failure.find("alert threshold prepare failed: alert validation: Unsupported resource threshold metric: "
                         "cpu_percent"),
            std::string::npos)
      << failure;
}

TEST_F(ThresholdRules, HandlingDeliversThenRecordsTheEvent) {
  // `handle_samples` takes no time, so the samples must end at the real clock's present. The
  // tolerated 10 s leave room for the delay until they are handled.
  const UtcTime now = scheduler::system_utc_now();
  const std::string rule = save("High CPU", {{"metric", "cpu"}, {"operator", ">="}, {"threshold", 80}, {"durationSeconds", 60}});
  feed("c1", 90, now);
  testing::run_async(handler_->handle_samples("LOCALHOST", {in_batch("c1")}));
  EXPECT_TRUE(lookups_.empty());  // no compose-project rule: no lookup
  ASSERT_EQ(system_->shown.size(), 1u);
  EXPECT_EQ(system_->shown[0], std::make_pair(std::string("Warning: High CPU"), std::string("Threshold breached on container c1")));
  const auto events = on_db([](SQLite::Database& db) { return select_alert_events(db, 10); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rule_id, rule);
  EXPECT_EQ(events[0].context, (Json{{"kind", "ResourceThreshold"}, {"containerId", "c1"}}));
  EXPECT_EQ(events[0].delivered_channels, std::vector<std::string>{"system-default"});
  // Inside its cooldown now: the next handling sends nothing.
  testing::run_async(handler_->handle_samples("LOCALHOST", {in_batch("c1")}));
  // The count is still 1, although the stored samples breach the limit as before.
  EXPECT_EQ(system_->shown.size(), 1u);

  // A compose-project rule whose lookup fails matches no container.
  on_db([](SQLite::Database& db) { db.exec("DELETE FROM alert_rules"); });
  save("Shop", {{"metric", "cpu"}, {"operator", ">="}, {"threshold", 80}, {"durationSeconds", 60}},
       ipc::AlertScope::ComposeProject, {"shop"});
  // `projects_` is still unset, so the lookup throws; that the call returns normally shows the
  // handler absorbs the failure.
  testing::run_async(handler_->handle_samples("LOCALHOST", {in_batch("c1")}));
  EXPECT_EQ(lookups_, std::vector<std::string>{"LOCALHOST"});
  EXPECT_EQ(system_->shown.size(), 1u);
  // The rule did not fire while the lookup failed, so no cooldown stands in the way once c1 is
  // known to belong to "shop".
  projects_ = std::map<std::string, std::string>{{"c1", "shop"}};
  testing::run_async(handler_->handle_samples("LOCALHOST", {in_batch("c1")}));
  EXPECT_EQ(system_->shown.size(), 2u);
}

}  // namespace
}  // namespace tidewharf::core::alerts
