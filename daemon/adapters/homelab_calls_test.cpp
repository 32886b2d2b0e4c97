// The alert and notification methods over the daemon's HTTP router, on a
// real database worker.

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/alerts/store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/notifier/secret_store.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::daemon {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// Gives each test a fresh folder with a migrated database, one worker on it, and a served daemon
// that shares that worker, so a test can also write rows directly through db_.
class HomelabCalls : public ::testing::Test {
 protected:
  HomelabCalls() {
    // Migrations run before the worker opens the file, so its connection finds the full schema.
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    db_ = std::make_shared<core::db::DbWorker>(dir_ / "tidewharf.db");
    served_.emplace(DaemonContext(dir_.path(), "token", "2026-01-01T00:00:00+00:00", std::make_shared<DaemonShared>(), db_));
  }
  // Returns the raw reply whatever its status, so refusals can be examined; ok() is the short form
  // for calls that must succeed.
  test_support::Reply call(const std::string& method, const json& params, bool confirm = false,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
    return served_->call("/v1/call/" + method, json{{"params", params}, {"confirm", confirm}}.dump(),
                         std::move(headers));
  }
  // EXPECT does not stop the test, so after a wrong status the body is still parsed and returned;
  // a body that is not JSON then throws.
  json ok(const std::string& method, const json& params, bool confirm = false) {
    auto reply = call(method, params, confirm);
    EXPECT_EQ(reply.status, 200u) << method << " " << reply.body;
    return json::parse(reply.body);
  }

  // Declaration order matters: this is in place before the worker and the server are built, and
  // members go in reverse, so the server ends first, then this handle to the worker, then the
  // folder.
  tidewharf::testing::ScopedEnv store_on_{core::notifier::kSecretStoreDisableEnv, std::nullopt};
  tidewharf::testing::TempDir dir_{"tw-homelab"};
  std::shared_ptr<core::db::DbWorker> db_;
  std::optional<test_support::ServedDaemon> served_;
};

// Follows one custom rule from creation to deletion beside the two built-in ones, with the
// refusals in between.
TEST_F(HomelabCalls, AlertRuleMethodsAndTheirCodes) {
  const json builtins = ok("alert_rule_list", json::object());
  ASSERT_EQ(builtins.size(), 2u);
  for (const auto& rule : builtins) EXPECT_TRUE(rule["isBuiltin"].get<bool>());

  // Leaves out enabled, cooldownSeconds, targetIds and silenceWindows; the checks after the upsert
  // pin what the daemon fills in: true, 0 and two empty arrays.
  const json minimal = {{"name", "Exit"}, {"kind", "container_exit_non_zero"}, {"scope", "all_containers"},
                        {"params", json::object()}, {"severity", "critical"}};
  const json created = ok("alert_rule_upsert", minimal, true);
  EXPECT_TRUE(created["enabled"].get<bool>());
  EXPECT_EQ(created["cooldownSeconds"], 0);
  EXPECT_EQ(created["targetIds"], json::array());
  EXPECT_EQ(created["silenceWindows"], json::array());
  const std::string id = created["id"];

  // Differs from the accepted rule only in the empty name, so the name alone must cause the
  // refusal.
  json nameless = minimal;
  nameless["name"] = "";
  struct Row {
    const char* method;
    json params;
    bool confirm;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string code, message;
  } rows[] = {
      {"alert_rule_upsert", minimal, false, {}, 400, "", "destructive requests require confirm=true"},
      {"alert_rule_upsert", nameless, true, {}, 400, "alert_rule_invalid", "Alert rule name is required"},
      {"alert_rule_delete", {{"ruleId", "preset-restart-loop"}}, true, {}, 409, "alert_rule_builtin_protected",
       "rule preset-restart-loop is built-in"},
      {"alert_rule_delete", {{"ruleId", "nope"}}, true, {}, 404, "alert_rule_not_found", "rule nope not found"},
      {"alert_rule_reset", {{"ruleId", id}}, true, {}, 409, "alert_rule_builtin_protected", "rule " + id + " is built-in"},
      {"alert_rule_list", json::object(), false, {{"X-Tidewharf-Host", "LOCALHOST"}}, 400, "",
       "host header is not allowed for this rpc"},
  };
  for (const auto& row : rows) {
    auto reply = call(row.method, row.params, row.confirm, row.headers);
    EXPECT_EQ(reply.status, row.status) << row.method << " " << reply.body;
    const json body = json::parse(reply.body);
    // Refusals come in two shapes. Without a code, as in the first and last rows, "error" is a
    // string that need only contain the message; with one, it is an object whose code and message
    // must match exactly. Reading the object form through value() with a string default would
    // throw.
    if (row.code.empty()) {
      EXPECT_THAT(body.value("error", ""), HasSubstr(row.message)) << row.method;
    } else {
      EXPECT_EQ(body["error"]["code"], row.code) << row.method;
      EXPECT_EQ(body["error"]["message"], row.message) << row.method;
    }
  }
  // The preset that refused deletion above can be reset, and the reply is the rule itself, here
  // with a cooldown of 600.
  EXPECT_EQ(ok("alert_rule_reset", {{"ruleId", "preset-restart-loop"}}, true)["cooldownSeconds"], 600);
  // The custom rule is still there after the refusals, so its deletion succeeds and answers null.
  EXPECT_EQ(ok("alert_rule_delete", {{"ruleId", id}}, true), nullptr);
}

// Numbers past what a field can hold are refusals of the input, with the
// texts a user can act on, never a fault of the daemon.
TEST_F(HomelabCalls, OutOfRangeNumbersAreInputRefusals) {
  // The first of the six fields is seconds. Starting at 59, one step would reach 2147483706, past
  // the largest signed 32-bit value 2147483647, so the step has to be refused by its range of 1 to
  // 59 before it is added.
  const std::string cron = "59/2147483647 * * * * *";
  const json task = {{"input",
                      {{"kind", "auto_prune"},
                       {"schedule", {{"kind", "cron"}, {"value", cron}}},
                       {"enabled", true},
                       {"configJson", "{}"}}}};
  const auto scheduled = call("scheduler_upsert", task, true);
  EXPECT_EQ(scheduled.status, 400u) << scheduled.body;
  const json refused = json::parse(scheduled.body);
  EXPECT_EQ(refused["error"]["code"], "scheduler_invalid_schedule") << scheduled.body;
  EXPECT_EQ(refused["error"]["message"],
            "cron parse failed for '" + cron + "': step 2147483647 outside 1-59 in the seconds field");

  // The window's start is a lone sign with no digits while its end is a proper time, so the
  // refusal must name the start hour.
  const json rule = {{"name", "Quiet"},
                     {"kind", "container_exit_non_zero"},
                     {"scope", "all_containers"},
                     {"params", json::object()},
                     {"severity", "critical"},
                     {"silenceWindows", {{{"start", "+"}, {"end", "01:00"}}}}};
  const auto silenced = call("alert_rule_upsert", rule, true);
  EXPECT_EQ(silenced.status, 400u) << silenced.body;
  const json invalid = json::parse(silenced.body);
  EXPECT_EQ(invalid["error"]["code"], "alert_rule_invalid") << silenced.body;
  EXPECT_THAT(invalid["error"]["message"].get<std::string>(),
              HasSubstr("silence window start hour is invalid: invalid digit found in string"));
}

TEST_F(HomelabCalls, AlertEventListLimits) {
  // The rows go in through the daemon's own worker, and the calls below count on all twelve being
  // stored when this returns.
  db_->run_blocking([](SQLite::Database& db) {
    const auto base = core::alerts::parse_db_timestamp("2026-01-01T00:00:00+00:00");
    // Event i is stamped i seconds after the base, from e0 at 00:00:00 to e11 at 00:00:11, so ids
    // and times sort the same way in time.
    for (int i = 0; i < 12; ++i) {
      core::alerts::insert_alert_event(db, "preset-container-crash",
                                       {"e" + std::to_string(i), "preset-container-crash", "LOCALHOST",
                                        core::alerts::event_time_text(base + std::chrono::seconds(i)),
                                        json{{"kind", "ContainerExitNonZero"}}, {}});
    }
  });
  const json five = ok("alert_event_list", {{"limit", 5}});
  ASSERT_EQ(five.size(), 5u);
  // The newest comes first: a limit of 5 over e0 to e11 starts at e11, whose time is the base plus
  // 11 seconds, written with Z.
  EXPECT_EQ(five[0]["id"], "e11");
  EXPECT_EQ(five[0]["triggeredAt"], "2026-01-01T00:00:11Z");
  // With no limit given, all twelve come back, so a default limit may not be lower than that.
  EXPECT_EQ(ok("alert_event_list", json::object()).size(), 12u);
  // Zero is taken as a real limit and gives an empty array; it does not mean unlimited.
  EXPECT_EQ(ok("alert_event_list", {{"limit", 0}}), json::array());
}

TEST_F(HomelabCalls, ChannelMethodsAndTheTestMessage) {
  tidewharf::testing::NotificationReceiver receiver({{"POST /hook/TOKEN", {200, "{}", {}}}});
  // These list calls pass null params, where the alert lists pass an empty object. A new database
  // already holds the system channel, which has no URL to show.
  const json listed = ok("notification_list", nullptr);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "system-default");
  EXPECT_EQ(listed[0]["redactedUrl"], nullptr);

  // The receiver's port is known only at run time, so both the URL and its redacted form are built
  // from it.
  const std::string url = "generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/hook/TOKEN";
  const json created = ok("notification_create", {{"name", "Hook"}, {"url", url}}, true);
  EXPECT_EQ(created["kind"], "webhook");
  // The whole path "/hook/TOKEN" gives way to the placeholder, while scheme, address and port stay
  // readable.
  EXPECT_EQ(created["redactedUrl"], "generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/{{secret_ref}}");
  // Sending a test needs no confirm, unlike the rule upsert above, which is refused without it.
  EXPECT_EQ(ok("notification_send_test", {{"channelId", created["id"]}}), nullptr);
  // Read at once, without waiting: the message must have been delivered before the call answers.
  const auto received = receiver.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(json::parse(received[0].body), (json{{"title", "Tidewharf test"}, {"body", "Homelab notifications are working"}}));
  // No desktop program: the system channel's test is skipped, which is success.
  EXPECT_EQ(ok("notification_send_test", {{"channelId", "system-default"}}), nullptr);

  struct Row {
    const char* method;
    json params;
    unsigned status;
    std::string code, message;
  } rows[] = {
      {"notification_update", {{"id", "system-default"}, {"name", "x"}, {"url", url}}, 409, "notification_conflict",
       "Cannot modify the built-in system notification channel"},
      {"notification_update", {{"id", "gone"}, {"name", "x"}, {"url", url}}, 404, "notification_channel_not_found",
       "Notification channel gone was not found"},
      {"notification_create", {{"name", "x"}, {"url", "telegram://t@telegram"}}, 400, "notification_invalid_input",
       "Missing chats parameter in telegram notification URL"},
      {"notification_send_test", {{"channelId", "gone"}}, 404, "notification_channel_not_found",
       "Notification channel gone was not found"},
  };
  for (const auto& row : rows) {
    // confirm is true for every row, so a refusal comes from the method's own checks and not from
    // a missing confirmation.
    auto reply = call(row.method, row.params, true);
    EXPECT_EQ(reply.status, row.status) << row.method << " " << reply.body;
    const json body = json::parse(reply.body);
    EXPECT_EQ(body["error"]["code"], row.code) << row.method;
    EXPECT_EQ(body["error"]["message"], row.message) << row.method;
  }
  EXPECT_EQ(ok("notification_delete", {{"channelId", created["id"]}}, true), nullptr);
  // One built-in channel plus the created one, less the deleted one, leaves 1; a channel left
  // behind by the refused create would make it 2.
  EXPECT_EQ(ok("notification_list", nullptr).size(), 1u);
}

}  // namespace
}  // namespace tidewharf::daemon
