/*
 * Covers the event rules at two levels. The plain tests call the condition, time, delay and scope
 * functions directly with hand-made events and rules. The EventHandling fixture runs the whole
 * handler against a migrated database in a temporary directory, with a local HTTP receiver for
 * webhooks and a scripted system notifier, then reads back the stored events and evaluation state.
 */
#include "core/alerts/event_rules.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/alerts/alerts_test_support.hpp"
#include "core/alerts/scope.hpp"
#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/notifier/channels.hpp"
#include "testing/async.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::alerts {
namespace {

using engine::EngineEventActor;
using engine::EngineEventMessage;
using ipc::AlertRuleKind;
using Json = nlohmann::json;

// Sets no time, so engine_event_time() falls back to the current time unless a test fills one in.
EngineEventMessage container_event(std::string action, std::string id = "c1",
                                   std::map<std::string, std::string> attributes = {}) {
  EngineEventMessage e;
  e.type = "container";
  e.action = std::move(action);
  e.actor = EngineEventActor{std::move(id), std::move(attributes)};
  return e;
}

// Sets just the fields the condition tests read; the scope and the rest keep the record's
// defaults.
ipc::AlertRuleRecord rule_of(AlertRuleKind kind, Json params = Json::object()) {
  ipc::AlertRuleRecord r;
  r.id = "r";
  r.name = "R";
  r.kind = kind;
  r.params = std::move(params);
  return r;
}

// Each row pairs a kind with one event. The rows for "00", a missing exit code and a stop event
// pin that the code is compared as text and only for die.
TEST(EventRules, KindConditions) {
  RestartSource restarts;
  struct Case {
    AlertRuleKind kind;
    EngineEventMessage event;
    bool fires;
  } cases[] = {
      {AlertRuleKind::ContainerExitNonZero, container_event("die", "c1", {{"exitCode", "0"}}), false},
      {AlertRuleKind::ContainerExitNonZero, container_event("die", "c1", {{"exitCode", "137"}}), true},
      {AlertRuleKind::ContainerExitNonZero, container_event("die", "c1", {{"exitCode", "00"}}), true},
      {AlertRuleKind::ContainerExitNonZero, container_event("die"), false},
      {AlertRuleKind::ContainerExitNonZero, container_event("stop", "c1", {{"exitCode", "1"}}), false},
      {AlertRuleKind::HealthUnhealthy, container_event("health_status: unhealthy"), true},
      {AlertRuleKind::HealthUnhealthy, container_event("health_status: healthy"), false},
      {AlertRuleKind::ResourceThreshold, container_event("die", "c1", {{"exitCode", "1"}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_restart_burst(rule_of(c.kind), c.event, restarts, "h"), c.fires) << *c.event.action;
  }
  // A count that is not a number makes the parameters unreadable. The event has to be a restart,
  // since other actions return before the parameters are parsed.
  EXPECT_THROW(evaluate_restart_burst(rule_of(AlertRuleKind::RestartBurst, Json{{"count", "x"}}),
                                      container_event("restart"), restarts, "h"),
               AlertError);
}

TEST(EventRules, RestartBurstCountsWithinTheWindowPerHost) {
  const auto burst = rule_of(AlertRuleKind::RestartBurst, Json{{"count", 3}, {"windowSeconds", 300}});
  const std::int64_t t0 = 1'700'000'000;
  auto restart_at = [](std::int64_t seconds) {
    auto e = container_event("restart");
    e.time = seconds;
    return e;
  };
  // Records each restart before evaluating it, as on_engine_event() does, and returns the answer
  // for the last one only.
  auto fires_after = [&](std::vector<std::int64_t> times, const std::string& host, RestartSource& restarts) {
    bool fired = false;
    for (auto t : times) {
      const auto e = restart_at(t);
      restarts.record(host, "c1", engine_event_time(e));
      fired = evaluate_restart_burst(burst, e, restarts, host);
    }
    return fired;
  };
  RestartSource a, b;
  // The window of the last restart begins exactly at t0, and that edge is included, so three
  // restarts are counted.
  EXPECT_TRUE(fires_after({t0, t0 + 100, t0 + 300}, "h1", a));
  // One second later the window begins at t0 + 1; the first restart drops out and two remain,
  // short of three.
  EXPECT_FALSE(fires_after({t0, t0 + 100, t0 + 301}, "h1", b));
  EXPECT_FALSE(fires_after({t0 + 301}, "h2", a));  // another host counts apart

  RestartSource kept;
  // The window is wide enough for both restarts and a count of 2 would be met, so a false answer
  // can only come from the first restart no longer being kept 3601 seconds later.
  const auto long_window = rule_of(AlertRuleKind::RestartBurst, Json{{"count", 2}, {"windowSeconds", 100000}});
  kept.record("h", "c1", engine_event_time(restart_at(t0)));
  const auto late = restart_at(t0 + 3601);
  kept.record("h", "c1", engine_event_time(late));
  EXPECT_FALSE(evaluate_restart_burst(long_window, late, kept, "h"));  // older than the retention
}

TEST(EventRules, EventTimeRetryDelayAndScope) {
  auto e = container_event("die");
  e.time = 10;
  // Disagrees with time on purpose, to show that the nanosecond value wins even when negative.
  // After the reset below, the 10 seconds take over.
  e.time_nano = -1'500'000'000;
  EXPECT_EQ(engine_event_time(e).time_since_epoch().count(), -1'500'000'000);
  e.time_nano.reset();
  EXPECT_EQ(engine_event_time(e).time_since_epoch(), std::chrono::seconds(10));
  // Covers the first two steps, the point where 2 * 15 meets the ceiling of 30, and the largest
  // retry number, which must not wrap.
  for (auto [n, s] : {std::pair{0u, 2}, std::pair{1u, 4}, std::pair{14u, 30}, std::pair{4294967295u, 30}}) {
    EXPECT_EQ(event_stream_retry_delay(n), std::chrono::seconds(s)) << n;
  }

  auto rule = rule_of(AlertRuleKind::ContainerExitNonZero);
  EngineEventMessage bare;
  // The default scope accepts even an event with no type, action or actor.
  EXPECT_TRUE(alert_rule_scope_matches(rule, bare));
  rule.scope = ipc::AlertScope::ComposeProject;
  rule.target_ids = {"web"};
  EXPECT_TRUE(alert_rule_scope_matches(rule, container_event("die", "c1", {{kComposeProjectLabel, "web"}})));
  // Project names are matched exactly: a different case here and a trailing space on the next line
  // both fail.
  EXPECT_FALSE(alert_rule_scope_matches(rule, container_event("die", "c1", {{kComposeProjectLabel, "Web"}})));
  EXPECT_FALSE(alert_rule_scope_matches(rule, container_event("die", "c1", {{kComposeProjectLabel, "web "}})));
  EXPECT_FALSE(alert_rule_scope_matches(rule, container_event("die")));
  rule.scope = ipc::AlertScope::ContainerIds;
  rule.target_ids = {"0123456789ab"};
  // The event carries a 64-character id that merely starts with the 12-character target. A prefix
  // is not a match.
  EXPECT_FALSE(alert_rule_scope_matches(rule, container_event("die", "0123456789ab" + std::string(52, 'f'))));
  EXPECT_TRUE(alert_rule_scope_matches(rule, container_event("die", "0123456789ab")));
  // Has an actor but no id, so a rule limited to container ids cannot match it.
  EngineEventMessage no_id;
  no_id.actor = EngineEventActor{};
  EXPECT_FALSE(alert_rule_scope_matches(rule, no_id));
  // Container ids are compared directly, so the empty map of projects does not matter here. For
  // the project scope below, the container must be found in that map.
  EXPECT_TRUE(scope_matches_container(rule, "0123456789ab", {}));
  rule.scope = ipc::AlertScope::ComposeProject;
  rule.target_ids = {"web"};
  EXPECT_TRUE(scope_matches_container(rule, "c9", {{"c9", "web"}}));
  EXPECT_FALSE(scope_matches_container(rule, "c9", {}));
}

// Holds a real worker, dispatcher and handler over one temporary database, so a test drives the
// same path as a live event.
class EventHandling : public ::testing::Test {
 protected:
  EventHandling() {
    // The tables have to exist before the worker and the tests use the database.
    db::run_db_migrations(dir_ / "tidewharf.db");
    worker_ = std::make_shared<db::DbWorker>(dir_ / "tidewharf.db");
    // One scripted outcome: the first system notification is skipped, and later ones would be
    // delivered.
    system_ = std::make_shared<ScriptedSystemNotifier>(std::vector<notifier::DeliveryOutcome>{notifier::Skipped{"no gui"}});
    dispatcher_ = std::make_shared<notifier::NotificationDispatcher>(dir_.path(), system_);
    restarts_ = std::make_shared<RestartSource>();
    // The clock returns a static value, so silence checks do not depend on when the test runs and
    // the lambda needs no capture.
    handler_ = std::make_shared<ContainerEventHandler>(worker_, dispatcher_, restarts_, [] { return clock_value; });
  }
  template <class F>
  auto on_db(F f) {
    // Waits for the job, so setup written here is in place before the next statement.
    return worker_->run_blocking(std::move(f));
  }
  std::string save(ipc::UpsertAlertRuleInput in) {
    return on_db([in](SQLite::Database& db) { return save_alert_rule_row(db, in).id; });
  }
  std::string webhook(const std::string& url) {
    return on_db([this, url](SQLite::Database& db) {
      return notifier::upsert_notification_channel(db, dispatcher_->secret_store(), std::nullopt, "hook", url, true).id;
    });
  }
  // Makes a critical rule that fires on a non-zero exit. An empty channel list is allowed and lets
  // a test look at the bookkeeping alone.
  static ipc::UpsertAlertRuleInput exit_rule(std::string name, std::vector<std::string> channels) {
    ipc::UpsertAlertRuleInput in;
    in.name = std::move(name);
    in.kind = AlertRuleKind::ContainerExitNonZero;
    in.params = Json::object();
    in.severity = ipc::AlertSeverity::Critical;
    in.channels = std::move(channels);
    return in;
  }
  RuleEvaluationState state(const std::string& id) {
    return on_db([id](SQLite::Database& db) { return read_rule_evaluation_state(db, id); });
  }

  static inline LocalMoment clock_value{0, 12 * 60};
  // Declared before the worker and the handler so that it is destroyed after them, as members go
  // in reverse order.
  testing::TempDir dir_;
  std::shared_ptr<db::DbWorker> worker_;
  std::shared_ptr<ScriptedSystemNotifier> system_;
  std::shared_ptr<notifier::NotificationDispatcher> dispatcher_;
  std::shared_ptr<RestartSource> restarts_;
  std::shared_ptr<ContainerEventHandler> handler_;
};

TEST_F(EventHandling, DeliversEachChannelThenRecordsOnlyTheDelivered) {
  testing::NotificationReceiver receiver({{"POST /ok", {200, "{}", {}}}, {"POST /broken", {500, "no", {}}}});
  const std::string good = webhook("generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/ok");
  const std::string bad = webhook("generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/broken");
  // The four channels cover four outcomes in order: delivered, failed with status 500, skipped by
  // the script, and not preparable because no such channel exists.
  const std::string id = save(exit_rule("Container crash (non-zero exit)", {good, bad, "system-default", "missing"}));

  testing::run_async(handler_->on_engine_event("LOCALHOST", container_event("die", "c1", {{"exitCode", "3"}})));

  const auto received = receiver.requests();
  // The broken endpoint was called too, so its absence from the record comes from its answer and
  // not from a missed call.
  ASSERT_EQ(received.size(), 2u);
  // The first request belongs to the first channel, as deliveries go out in the rule's order.
  EXPECT_EQ(Json::parse(received[0].body),
            (Json{{"title", "Critical: Container crash (non-zero exit)"},
                  {"body", "Container event matched rule Container crash (non-zero exit)"}}));
  // The notifier was asked once although it answered Skipped; it notes the call before it answers.
  ASSERT_EQ(system_->shown.size(), 1u);
  const auto events = on_db([](SQLite::Database& db) { return select_alert_events(db, 10); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rule_id, id);
  EXPECT_EQ(events[0].host_id, "LOCALHOST");
  EXPECT_EQ(events[0].context, (Json{{"kind", "ContainerExitNonZero"}}));
  EXPECT_EQ(events[0].delivered_channels, std::vector<std::string>{good});
  // The firing counts once per event, not once per channel.
  EXPECT_EQ(state(id).fire_count, 1);
}

// Saves one silenced, one cooling and one disabled rule, sends a single event that meets the
// condition of all three, and checks which of them were written to.
TEST_F(EventHandling, SilenceCooldownAndSkippedRulesWriteWhatTheyShould) {
  auto silenced = exit_rule("Silenced", {});
  // Equal start and end minutes are meant to cover the whole day, so the rule is silent at the
  // fixed clock value.
  ipc::SilenceWindow all_day;
  all_day.start_minutes = 0;
  all_day.end_minutes = 0;
  silenced.silence_windows = {all_day};
  const std::string silenced_id = save(silenced);
  auto cooling = exit_rule("Cooling", {});
  cooling.cooldown_seconds = 60;
  const std::string cooling_id = save(cooling);
  auto disabled = exit_rule("Off", {});
  disabled.enabled = false;
  const std::string disabled_id = save(disabled);
  // Ten seconds back lies well inside the cooldown of 60, with room for a slow test run.
  const auto recent = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) -
                      std::chrono::seconds(10);
  // The rule has not fired before, so the claim goes through and sets its fire count to 1.
  on_db([&](SQLite::Database& db) { record_rule_fired(db, cooling_id, recent, recent); });
  // Taken after the seeded firing, so the comparison below shows that a cooling rule is left
  // untouched by the event.
  const auto cooling_before = state(cooling_id);

  // A plain event fires nothing yet records the evaluation of every rule tested.
  testing::run_async(handler_->on_engine_event("LOCALHOST", container_event("die", "c1", {{"exitCode", "2"}})));

  EXPECT_TRUE(state(silenced_id).last_evaluated_at.has_value());
  EXPECT_EQ(state(silenced_id).fire_count, 0);
  EXPECT_EQ(state(cooling_id).last_evaluated_at, cooling_before.last_evaluated_at);
  // Still the seeded firing alone; a second one would make it 2.
  EXPECT_EQ(state(cooling_id).fire_count, 1);
  EXPECT_FALSE(state(disabled_id).last_evaluated_at.has_value());
  // The two built-in rules are disabled as shipped.
  EXPECT_TRUE(on_db([](SQLite::Database& db) { return select_alert_events(db, 10); }).empty());
}

}  // namespace
}  // namespace tidewharf::core::alerts
