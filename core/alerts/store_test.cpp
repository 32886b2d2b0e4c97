/*
 * Exercises the rule and event store against a migrated database file that is fresh for each test.
 * The tests write through the store's functions and read back through them or with raw SQL, which
 * shows what is stored rather than what is answered. Raw SQL also plants time texts and a rule
 * kind that a save would not write. Failures are compared by message, so their wording and the
 * order of the checks are pinned here.
 */
#include "core/alerts/store.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::alerts {
namespace {

using ipc::AlertRuleKind;
using Json = nlohmann::json;

class AlertStore : public ::testing::Test {
 protected:
  // The comma operator runs the migrations first and then yields the opened connection. dir_ is
  // declared before db_, so it is ready by now and the connection closes before dir_ is destroyed;
  // swapping the two members would break both.
  AlertStore() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}

  // Leaves id unset, so a save inserts a new rule; a test sets id itself to update one. The
  // default kind passes validation with an empty params object.
  static ipc::UpsertAlertRuleInput input(std::string name, AlertRuleKind kind = AlertRuleKind::ContainerExitNonZero,
                                         Json params = Json::object()) {
    ipc::UpsertAlertRuleInput in;
    in.name = std::move(name);
    in.kind = kind;
    in.params = std::move(params);
    in.severity = ipc::AlertSeverity::Critical;
    return in;
  }
  std::string text(const std::string& sql) { return db_.execAndGet(sql).getString(); }

  testing::TempDir dir_;
  SQLite::Database db_;
};

// Catches AlertError alone, so an exception of another type still fails the test. Success gives
// "no error", which matches no expected message.
std::string alert_failure(auto&& f) {
  try {
    f();
  } catch (const AlertError& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(AlertStore, NewRuleGetsUuidAndKeepsStateAcrossSaves) {
  auto saved = save_alert_rule_row(db_, input("  Crash  "));
  EXPECT_EQ(saved.id.size(), 36u);
  EXPECT_EQ(saved.name, "Crash");
  EXPECT_FALSE(saved.is_builtin);
  const auto at = parse_db_timestamp("2026-01-02T03:04:05+00:00");
  // A rule that never fired is claimed whatever the cutoff, so one time can serve as both. ASSERT
  // stops here because the state checks below need this firing.
  ASSERT_TRUE(record_rule_fired(db_, saved.id, at, at));
  const std::string created = text("SELECT created_at FROM alert_rules WHERE id = '" + saved.id + "'");
  auto again = input("Renamed");
  // The id turns the second save into an update; the firing state and created_at must survive it,
  // which a delete and fresh insert would lose.
  again.id = saved.id;
  EXPECT_EQ(save_alert_rule_row(db_, again).name, "Renamed");
  const auto state = read_rule_evaluation_state(db_, saved.id);
  EXPECT_EQ(state.fire_count, 1);
  EXPECT_EQ(state.last_fired_at, at);
  EXPECT_EQ(text("SELECT created_at FROM alert_rules WHERE id = '" + saved.id + "'"), created);
}

TEST_F(AlertStore, BuiltinSaveKeepsDefinitionAndResetRestoresDefaults) {
  // Tries to change everything in one save: name, kind, params and severity must be ignored, while
  // cooldown, channels and enabled take effect.
  auto edit = input("Other name", AlertRuleKind::HealthUnhealthy, Json{{"x", 1}});
  edit.id = "preset-restart-loop";
  edit.cooldown_seconds = 5;
  edit.channels = {"c1"};
  edit.enabled = true;
  const auto saved = save_alert_rule_row(db_, edit);
  EXPECT_EQ(saved.name, "Restart loop");
  EXPECT_EQ(saved.kind, AlertRuleKind::RestartBurst);
  EXPECT_EQ(saved.params, (Json{{"count", 3}, {"windowSeconds", 300}}));
  EXPECT_EQ(saved.severity, ipc::AlertSeverity::Warning);
  EXPECT_EQ(saved.cooldown_seconds, 5);
  EXPECT_EQ(saved.channels, std::vector<std::string>{"c1"});
  EXPECT_TRUE(saved.enabled && saved.is_builtin);

  const auto reset = reset_alert_rule_row(db_, "preset-restart-loop");
  EXPECT_EQ(reset.cooldown_seconds, 600);
  EXPECT_EQ(reset.channels, std::vector<std::string>{"system-default"});
  EXPECT_TRUE(reset.silence_windows.empty());
  EXPECT_FALSE(reset.enabled);
  // Compares the stored text, so key order and spacing count here, unlike in the Json comparison
  // above.
  EXPECT_EQ(text("SELECT params_json FROM alert_rules WHERE id = 'preset-restart-loop'"),
            R"({"count":3,"windowSeconds":300})");

  const auto user = save_alert_rule_row(db_, input("Mine"));
  EXPECT_EQ(alert_failure([&] { reset_alert_rule_row(db_, user.id); }),
            "alert rule " + user.id + " is built-in and cannot be modified");
  EXPECT_EQ(alert_failure([&] { delete_alert_rule_row(db_, "preset-restart-loop"); }),
            "alert rule preset-restart-loop is built-in and cannot be modified");
  EXPECT_EQ(alert_failure([&] { delete_alert_rule_row(db_, "nope"); }), "alert rule nope not found");
  delete_alert_rule_row(db_, user.id);
  EXPECT_FALSE(select_alert_rule(db_, user.id));
}

TEST_F(AlertStore, ValidationMessagesInOrder) {
  const auto threshold = [](Json p) { return input("T", AlertRuleKind::ResourceThreshold, std::move(p)); };
  ipc::SilenceWindow bad_window;
  bad_window.end_minutes = 10;
  auto with_window = input("W");
  with_window.silence_windows = {bad_window};
  // Each message names the first check that fails. The burst case with count 0 and windowSeconds 0
  // breaks two rules and must report the count.
  struct Case {
    ipc::UpsertAlertRuleInput in;
    std::string message;
  } cases[] = {
      {input(" \t "), "alert validation: Alert rule name is required"},
      {with_window, "alert validation: Silence window is missing start or startMinutes"},
      {threshold({{"metric", "cpu_percent"}, {"operator", ">"}, {"threshold", 1}, {"durationSeconds", 5}}),
       "alert validation: Unsupported resource threshold metric: cpu_percent"},
      {threshold({{"metric", "cpu"}, {"operator", "<"}, {"threshold", 1}, {"durationSeconds", 5}}),
       "alert validation: Unsupported resource threshold operator: <"},
      {threshold({{"metric", "mem_percent"}, {"operator", ">="}, {"threshold", 1}, {"durationSeconds", 0}}),
       "alert validation: Resource threshold duration_seconds must be greater than zero"},
      {input("R", AlertRuleKind::RestartBurst, {{"count", 0}, {"windowSeconds", 0}}),
       "alert validation: Restart burst count must be greater than zero"},
      {input("R", AlertRuleKind::RestartBurst, {{"count", 2}, {"windowSeconds", 0}}),
       "alert validation: Restart burst window_seconds must be greater than zero"},
  };
  for (auto& c : cases) EXPECT_EQ(alert_failure([&] { save_alert_rule_row(db_, c.in); }), c.message);
  // windowSeconds is absent, so decoding fails before the range checks; only the prefix is pinned,
  // not the decoder's detail.
  EXPECT_TRUE(alert_failure([&] { save_alert_rule_row(db_, input("R", AlertRuleKind::RestartBurst, {{"count", 1}})); })
                  .starts_with("alert validation: Invalid restart burst params: "));
  // These rows come from the migrations; a refused save that still inserted would raise the count.
  EXPECT_EQ(db_.execAndGet("SELECT count(*) FROM alert_rules").getInt(), 2);
  EXPECT_NO_THROW(save_alert_rule_row(
      db_, threshold({{"metric", "cpu"}, {"operator", ">"}, {"threshold", 90}, {"durationSeconds", 60}})));
}

TEST_F(AlertStore, CooldownClaimAtTheCutoffAndOneSecondLater) {
  const auto rule = save_alert_rule_row(db_, input("C"));
  const auto t0 = parse_db_timestamp("2026-03-01T10:00:00+00:00");
  EXPECT_TRUE(record_rule_fired(db_, rule.id, t0, t0));
  EXPECT_TRUE(record_rule_fired(db_, rule.id, t0, t0));  // cooldown 0: cutoff equals the firing time
  const auto later = t0 + std::chrono::seconds(60);
  EXPECT_TRUE(record_rule_fired(db_, rule.id, later, t0));  // last firing exactly at the cutoff
  // The previous claim moved the last firing to 10:01:00, one second after this cutoff of
  // 10:00:59, so it is refused and the count stays at 3.
  EXPECT_FALSE(record_rule_fired(db_, rule.id, later, t0 + std::chrono::seconds(59)));
  EXPECT_EQ(read_rule_evaluation_state(db_, rule.id).fire_count, 3);
  // An unknown id matches no row, so the conditional update reports false instead of throwing.
  EXPECT_FALSE(record_rule_fired(db_, "missing", later, later));
}

TEST_F(AlertStore, EventsTrimToFiveHundredPerRule) {
  const auto a = save_alert_rule_row(db_, input("A"));
  const auto b = save_alert_rule_row(db_, input("B"));
  const auto base = parse_db_timestamp("2026-01-01T00:00:00+00:00");
  // This is the oldest event of the test, so a trim that ignored rule_id would remove it first.
  insert_alert_event(db_, b.id, {"b-0", b.id, "LOCALHOST", event_time_text(base), Json{{"kind", "X"}}, {}});
  // One transaction spares 501 separate commits; insert_alert_event therefore has to work inside a
  // transaction that is already open.
  db_.exec("BEGIN");
  for (int i = 0; i < 501; ++i) {
    insert_alert_event(db_, a.id,
                       {"a-" + std::to_string(i), a.id, "LOCALHOST",
                        event_time_text(base + std::chrono::seconds(i) + std::chrono::microseconds(1)),
                        Json{{"kind", "ContainerExitNonZero"}}, {"system-default"}});
  }
  db_.exec("COMMIT");
  EXPECT_EQ(db_.execAndGet("SELECT count(*) FROM alert_events WHERE rule_id = '" + a.id + "'").getInt(), 500);
  EXPECT_EQ(db_.execAndGet("SELECT count(*) FROM alert_events WHERE id = 'a-0'").getInt(), 0);
  EXPECT_EQ(db_.execAndGet("SELECT count(*) FROM alert_events WHERE id = 'b-0'").getInt(), 1);
  const auto newest = select_alert_events(db_, 2);
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].id, "a-500");
  // 500 s after midnight is 00:08:20, and the added microsecond must survive storage.
  EXPECT_EQ(newest[0].triggered_at, "2026-01-01T00:08:20.000001Z");
  EXPECT_EQ(newest[0].delivered_channels, std::vector<std::string>{"system-default"});
  EXPECT_TRUE(select_alert_events(db_, 0).empty());
}

TEST_F(AlertStore, StoredTimesInEveryForm) {
  const auto rule = save_alert_rule_row(db_, input("T"));
  // The first text has no offset and is read as UTC; the second cannot be parsed, which makes the
  // whole read throw.
  db_.exec("UPDATE alert_rules SET last_fired_at = '2026-05-01 12:30:05', last_evaluated_at = 'later'");
  EXPECT_EQ(alert_failure([&] { read_rule_evaluation_state(db_, rule.id); }).rfind("alert error: Failed to parse timestamp: ", 0),
            0u);
  // 14:30:05.5 at +02:00 is 12:30:05.5 UTC; the answer writes the half second as .500 and omits
  // the fraction for a whole second.
  db_.exec("UPDATE alert_rules SET last_evaluated_at = '2026-05-01T14:30:05.5+02:00'");
  const auto state = read_rule_evaluation_state(db_, rule.id);
  EXPECT_EQ(event_time_text(*state.last_fired_at), "2026-05-01T12:30:05Z");
  EXPECT_EQ(event_time_text(*state.last_evaluated_at), "2026-05-01T12:30:05.500Z");
  // One row with an unknown kind fails the whole listing rather than being left out.
  db_.exec("UPDATE alert_rules SET kind = 'bogus' WHERE id = '" + rule.id + "'");
  EXPECT_TRUE(alert_failure([&] { select_alert_rules(db_); }).starts_with("alert error: Failed to parse alert rule kind: "));
}

}  // namespace
}  // namespace tidewharf::core::alerts
