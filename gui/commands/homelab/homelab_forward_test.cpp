// The forwarded home-lab commands against a scripted daemon that records
// every POST: what each command sends, what it answers, how it refuses
// before sending, and how each kind of failed answer reaches the front-end.
#include "gui/commands/homelab/homelab_forward.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/command_runtime.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::gui::commands {
namespace {

using testing::ScriptedDaemon;

// A runtime whose daemon client is the scripted daemon's.
class ScriptedHomelab : public ::testing::Test {
 protected:
  // Fills the client slot directly, so no bootstrap takes place. The pid is the test's own, since
  // the scripted daemon listens in this process.
  ScriptedHomelab() {
    runtime_.ctx.state.daemon_client_slot->value = core::rpc::build_daemon_http_client(
        {.port = daemon_.port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())});
  }
  // Queues one reply. Replies are used up in the order they were queued, so a test may queue a
  // whole table before its first call.
  void answer(unsigned status, std::string body) {
    daemon_.play({.status = status, .content_type = "application/json", .steps = {{std::move(body)}}});
  }

  // The order of these members matters: the daemon is built on the folder's path, and the
  // fixture's constructor reads the daemon's port.
  testing::TempDir data_{"tw-homelab"};
  ScriptedDaemon daemon_{data_.path()};
  testing::CommandRuntime runtime_;
};

// Written with its members in the record's order and its absent values as null. That is the form
// the desktop writes, so the same text serves as the daemon's answer and as the expected result.
const std::string kTask =
    R"({"id":"t1","kind":"stats_aggregation","schedule":{"kind":"interval_seconds","value":60},"enabled":true,)"
    R"("configJson":"{}","nextRunAt":null,"isRunning":false,"lastRunStartedAt":null,"lastRunFinishedAt":null,)"
    R"("lastRunStatus":null,"lastRunMessage":null})";
// The URL is already redacted in the daemon's answer; the desktop passes it on as it is.
const std::string kChannel =
    R"({"id":"c1","name":"n","kind":"ntfy","redactedUrl":"ntfy://{{secret_ref}}@host/topic","enabled":true,"isBuiltin":false})";
// As with the task, complete and in the record's order. Its enabled value of false differs from
// the default of true that the upsert case sends, so a result made from the request and not from
// the answer would be noticed.
const std::string kRule =
    R"({"id":"preset-restart-loop","name":"Restart loop","kind":"restart_burst","scope":"all_containers",)"
    R"("targetIds":[],"params":{"count":3,"windowSeconds":300},"cooldownSeconds":600,"silenceWindows":[],)"
    R"("severity":"warning","channels":["system-default"],"enabled":false,"isBuiltin":true})";
// What a record answer gains on the way: a member no record has.
std::string with_extra(const std::string& record) { return record.substr(0, record.size() - 1) + R"(,"extra":1})"; }

// Takes each route through a successful call and compares body and result as exact text, so member
// order, filled-in defaults and dropped members all count.
TEST_F(ScriptedHomelab, EachCommandPostsItsBodyAndAnswersItsRecord) {
  struct Case {
    std::string command;
    // Some cases give the keys in another order or add unknown ones, to show that the body is
    // written from the parameter record and not copied from the arguments.
    nlohmann::json args;
    std::string answer;    // the daemon's
    // The last part is the daemon's method, which may differ from the command:
    // list_scheduler_tasks posts to scheduler_list.
    std::string path;
    // "{}" or "null" for commands without parameters, otherwise the record, wrapped with
    // "confirm": true for changes to channels and rules.
    std::string body;
    // The answer rewritten from its record, or null for routes that only check it. For example,
    // {"runId":"run-1"} must read as a run result, yet the front-end gets null.
    std::string result;    // the front-end's
  };
  // Some rows show a conversion. In the scheduler upsert, the kind given as {"stats_aggregation":
  // null} is sent as the plain string, the missing id becomes null and the extra member
  // disappears. In the first row, host h1 comes without trust and leaves with "trust":null, while
  // the extra member of LOCALHOST is dropped. The ids "System-default" and " system-default" are
  // forwarded because only the exact system-default is handled in the desktop.
  const std::vector<Case> cases = {
      {"fleet_hosts", nlohmann::json::object(),
       R"([{"hostId":"LOCALHOST","displayName":"Local","observed":true,"trust":null,"extra":1},{"hostId":"h1",)"
       R"("displayName":"Lab","observed":false}])",
       "/v1/call/fleet_hosts", "{}",
       R"([{"hostId":"LOCALHOST","displayName":"Local","observed":true,"trust":null},)"
       R"({"hostId":"h1","displayName":"Lab","observed":false,"trust":null}])"},
      {"fleet_cached_snapshots", nlohmann::json::object(), "[]", "/v1/call/fleet_cached_snapshots", "{}", "[]"},
      {"fleet_set_host_observed", {{"observed", true}, {"hostId", ""}}, R"({"ok":1})",
       "/v1/call/fleet_set_host_observed", R"({"hostId":"","observed":true})", "null"},
      {"list_scheduler_tasks", nlohmann::json::object(), "[" + with_extra(kTask) + "]", "/v1/call/scheduler_list",
       "null", "[" + kTask + "]"},
      {"upsert_scheduler_task",
       {{"input",
         {{"extra", 1}, {"configJson", "{}"}, {"enabled", true}, {"schedule", {{"value", 60}, {"kind", "interval_seconds"}}},
          {"kind", {{"stats_aggregation", nullptr}}}}}},
       kTask, "/v1/call/scheduler_upsert",
       R"({"input":{"id":null,"kind":"stats_aggregation","schedule":{"kind":"interval_seconds","value":60},)"
       R"("enabled":true,"configJson":"{}"}})",
       kTask},
      {"set_scheduler_task_enabled", {{"taskId", "t1"}, {"enabled", false}}, "null", "/v1/call/scheduler_set_enabled",
       R"({"taskId":"t1","enabled":false})", "null"},
      {"run_scheduler_task_now", {{"taskId", "t1"}}, R"({"runId":"run-1"})", "/v1/call/scheduler_run_now",
       R"({"taskId":"t1"})", "null"},
      {"list_scheduler_task_runs", {{"taskId", "t1"}},
       R"([{"id":"run-1","taskId":"t1","startedAt":"2024-05-01T10:00:00Z","status":"running","extra":1}])",
       "/v1/call/scheduler_list_runs", R"({"taskId":"t1","limit":null})",
       R"([{"id":"run-1","taskId":"t1","startedAt":"2024-05-01T10:00:00Z","finishedAt":null,"status":"running",)"
       R"("message":null}])"},
      {"list_notification_channels", nlohmann::json::object(), "[" + with_extra(kChannel) + "]",
       "/v1/call/notification_list", "null", "[" + kChannel + "]"},
      {"send_test_notification", {{"channelId", "System-default"}}, "null", "/v1/call/notification_send_test",
       R"({"channelId":"System-default"})", "null"},
      {"send_test_notification", {{"channelId", " system-default"}}, "null", "/v1/call/notification_send_test",
       R"({"channelId":" system-default"})", "null"},
      {"create_notification_channel", {{"input", {{"url", "ntfy://tok@host/topic"}, {"name", "n"}, {"x", 1}}}},
       with_extra(kChannel), "/v1/call/notification_create",
       R"({"params":{"name":"n","url":"ntfy://tok@host/topic","enabled":true},"confirm":true})", kChannel},
      {"update_notification_channel",
       {{"input", {{"id", "c1"}, {"name", " "}, {"url", "ntfy://tok@host/topic"}, {"enabled", false}}}}, kChannel,
       "/v1/call/notification_update",
       R"({"params":{"id":"c1","name":" ","url":"ntfy://tok@host/topic","enabled":false},"confirm":true})", kChannel},
      {"delete_notification_channel", {{"channelId", "c1"}}, "null", "/v1/call/notification_delete",
       R"({"params":{"channelId":"c1"},"confirm":true})", "null"},
      {"upsert_alert_rule",
       {{"input", {{"name", "r"}, {"kind", "restart_burst"}, {"scope", "all_containers"}, {"params", {{"count", 3}}},
                   {"severity", "info"}}}},
       with_extra(kRule), "/v1/call/alert_rule_upsert",
       R"({"params":{"id":null,"name":"r","kind":"restart_burst","scope":"all_containers","targetIds":[],)"
       R"("params":{"count":3},"cooldownSeconds":0,"silenceWindows":[],"severity":"info","channels":[],)"
       R"("enabled":true},"confirm":true})",
       kRule},
      {"delete_alert_rule", {{"ruleId", "r1"}}, R"({"deleted":true})", "/v1/call/alert_rule_delete",
       R"({"params":{"ruleId":"r1"},"confirm":true})", "null"},
      {"reset_alert_rule_to_defaults", {{"ruleId", "preset-restart-loop"}}, kRule, "/v1/call/alert_rule_reset",
       R"({"params":{"ruleId":"preset-restart-loop"},"confirm":true})", kRule},
  };
  // All replies are queued before the first call, in table order, and the loop below must call in
  // that same order for each command to get its own answer.
  for (const auto& c : cases) answer(200, c.answer);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const testing::CommandAnswer got = runtime_.call(c.command, c.args);
    EXPECT_TRUE(got.resolved) << c.command << ": " << got.text;
    EXPECT_EQ(got.text, c.result) << c.command;
    const auto posts = daemon_.posts();
    // After case i there must be i + 1 posts, so each command sends exactly one. Asserted because
    // a missing or extra post would pair the later cases with the wrong replies.
    ASSERT_EQ(posts.size(), i + 1) << c.command;
    const auto& post = posts.back();
    EXPECT_EQ(post.method, "POST") << c.command;
    EXPECT_EQ(post.target, c.path) << c.command;
    EXPECT_EQ(post.body, c.body) << c.command;
    // The line break in front ties the match to the start of a header line, so the text inside
    // another header's value would not count.
    EXPECT_NE(post.head.find("\r\nAuthorization: Bearer tok\r\n"), std::string::npos) << post.head;
    // No line break at the end, so a parameter such as a charset may follow the type.
    EXPECT_NE(post.head.find("\r\nContent-Type: application/json"), std::string::npos) << post.head;
    EXPECT_EQ(post.head.find("X-Tidewharf-Host"), std::string::npos) << post.head;
  }
}

// Refusals made while the arguments are read, before a body exists. The error is a plain JSON
// string here, not an object with a type as for failures of the daemon call.
TEST_F(ScriptedHomelab, ArgumentsAreReadInOrderAndABadOneSendsNothing) {
  const struct {
    std::string command;
    nlohmann::json args;
    // Only the beginning is compared, so a longer message still passes: the unknown variant case
    // stops after the name of the variant.
    std::string refusal;  // the start of the plain string
  } cases[] = {
      {"fleet_set_host_observed", {{"hostId", "h1"}}, "command fleet_set_host_observed missing required key observed"},
      {"fleet_set_host_observed", {{"hostId", "h1"}, {"observed", "yes"}},
       "invalid args `observed` for command `fleet_set_host_observed`: invalid type: string \"yes\", expected a boolean"},
      {"set_scheduler_task_enabled", nlohmann::json::object(),
       "command set_scheduler_task_enabled missing required key taskId"},
      {"upsert_scheduler_task",
       {{"input", {{"kind", "stats_aggregation"}, {"schedule", {{"kind", "cron"}, {"value", "* * * * *"}}}, {"enabled", true}}}},
       "invalid args `input` for command `upsert_scheduler_task`: missing field `configJson`"},
      {"upsert_scheduler_task",
       {{"input", {{"kind", "daily"}, {"schedule", {{"kind", "cron"}, {"value", "x"}}}, {"enabled", true}, {"configJson", ""}}}},
       "invalid args `input` for command `upsert_scheduler_task`: unknown variant `daily`"},
      {"create_notification_channel", {{"input", {{"name", "n"}}}},
       "invalid args `input` for command `create_notification_channel`: missing field `url`"},
      {"update_notification_channel", {{"input", {{"name", "n"}, {"url", "u"}}}},
       "invalid args `input` for command `update_notification_channel`: missing field `id`"},
      {"delete_alert_rule", {{"ruleId", 7}}, "invalid args `ruleId` for command `delete_alert_rule`: invalid type: integer"},
      {"send_test_notification", nlohmann::json::object(), "command send_test_notification missing required key channelId"},
  };
  // No reply is queued for these calls, since none of them may get as far as the daemon.
  for (const auto& c : cases) {
    const testing::CommandAnswer got = runtime_.call(c.command, c.args);
    EXPECT_FALSE(got.resolved) << c.command;
    const nlohmann::json text = nlohmann::json::parse(got.text);
    // Asserted because reading a non-string value as a string on the next line would throw.
    ASSERT_TRUE(text.is_string()) << got.text;
    EXPECT_TRUE(text.get<std::string>().starts_with(c.refusal)) << got.text;
  }
  // Checked once after the loop, which covers every case: a single post from any of them would
  // remain in the record.
  EXPECT_TRUE(daemon_.posts().empty());
}

// Covers three outcomes. An error status with a structured error keeps the daemon's code. An error
// status with any other body becomes DaemonUnavailable and quotes the body. A 200 whose text does
// not read as the route's result becomes Other.
TEST_F(ScriptedHomelab, FailedAnswersBecomeCommandErrors) {
  const struct {
    std::string command;
    nlohmann::json args;
    unsigned status;
    // An error's details are carried over when they are an object, but "details":null is left out
    // of the result, as the scheduler case shows. The empty body and "{}" belong to routes that
    // answer null on success, so they show that the answer is still read first.
    std::string body;
    std::string error;  // the JSON, or its start when it ends in "…"
  } cases[] = {
      {"delete_alert_rule", {{"ruleId", "preset-restart-loop"}}, 409,
       R"({"error":{"code":"alert_rule_builtin_protected","message":"built-in"}})",
       R"({"type":"DaemonDispatch","message":"built-in","code":"alert_rule_builtin_protected"})"},
      {"set_scheduler_task_enabled", {{"taskId", "nope"}, {"enabled", true}}, 404,
       R"({"error":{"code":"scheduler_task_not_found","message":"no task","details":null}})",
       R"({"type":"DaemonDispatch","message":"no task","code":"scheduler_task_not_found"})"},
      {"fleet_set_host_observed", {{"hostId", "h"}, {"observed", true}}, 404,
       R"({"error":{"code":"host_not_found","message":"host h not found","details":{"hostId":"h"}}})",
       R"({"type":"DaemonDispatch","message":"host h not found","code":"host_not_found","details":{"hostId":"h"}})"},
      {"fleet_hosts", nlohmann::json::object(), 500, "oops <b>",
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: HTTP 500: oops <b>","reason":"HTTP 500: oops <b>"})"},
      {"fleet_set_host_observed", {{"hostId", "h"}, {"observed", true}}, 200, "",
       R"({"type":"Other","message":"decode daemon response: …)"},
      {"fleet_hosts", nlohmann::json::object(), 200, "[] x", R"({"type":"Other","message":"decode daemon response: …)"},
      {"run_scheduler_task_now", {{"taskId", "t1"}}, 200, "{}",
       R"({"type":"Other","message":"decode daemon response: missing field `runId`…)"},
      {"list_scheduler_tasks", nlohmann::json::object(), 200, R"([{"id":"t1"}])",
       R"({"type":"Other","message":"decode daemon response: …)"},
  };
  // Queued in table order and consumed in the same order by the loop below, one reply for each
  // call.
  for (const auto& c : cases) answer(c.status, c.body);
  for (const auto& c : cases) {
    const testing::CommandAnswer got = runtime_.call(c.command, c.args);
    EXPECT_FALSE(got.resolved) << c.command;
    // Its length is taken from size() because this character takes several bytes in UTF-8; cutting
    // a single byte would leave a broken tail in the expected prefix.
    const std::string ellipsis = "…";
    if (c.error.ends_with(ellipsis)) {
      EXPECT_TRUE(got.text.starts_with(c.error.substr(0, c.error.size() - ellipsis.size()))) << got.text;
    } else {
      // Without the mark the whole text must match, so an added or missing member fails the case.
      EXPECT_EQ(got.text, c.error) << c.command;
    }
  }
}

TEST_F(ScriptedHomelab, AnAnswerCutInFlightIsATransportFailure) {
  // The head and part of the body, then the connection closes.
  daemon_.play({.status = 200, .content_type = "application/json", .steps = {{"[{"}}, .last_chunk = false});
  const testing::CommandAnswer got = runtime_.call("fleet_hosts", nlohmann::json::object());
  EXPECT_FALSE(got.resolved);
  // The status was 200 and "[{" is not valid JSON, yet this is not a decode error: the broken
  // transfer is noticed before the text is read as a result.
  EXPECT_TRUE(got.text.starts_with(R"({"type":"DaemonUnavailable","message":"Daemon unavailable: transport: )"))
      << got.text;
}

// Follows the one retry of a call whose connection was refused: the second attempt looks for a
// daemon again instead of using the stored client.
TEST(HomelabForward, ARefusedConnectionIsRetriedWithAFreshDaemonAndNeverSent) {
  // Nothing listens on the stored client's port: the call is refused before
  // anything is sent, the client is dropped, and without a bootstrap context
  // no daemon can be found.
  testing::CommandRuntime runtime;
  // The stored client is otherwise complete, so the refused connection is the only reason for the
  // first attempt to fail.
  runtime.ctx.state.daemon_client_slot->value = core::rpc::build_daemon_http_client(
      {.port = testing::unused_loopback_port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())});
  const testing::CommandAnswer got = runtime.call("list_notification_channels", nlohmann::json::object());
  EXPECT_FALSE(got.resolved);
  // The message is that of the second attempt. If the call had not been retried, the text would
  // describe the refused connection instead.
  EXPECT_EQ(got.text,
            R"({"type":"DaemonUnavailable","message":"Daemon unavailable: daemon bootstrap context is not )"
            R"(initialized","reason":"daemon bootstrap context is not initialized"})");
}

// The desktop's side of the system channel: the event's exact name, target and payload, with
// nothing to fall back on if the call were forwarded.
TEST(HomelabForward, TheSystemChannelsTestIsRaisedHereWithoutTheDaemon) {
  testing::CommandRuntime alone;  // no daemon client and no way to start one
  const testing::CommandAnswer got = alone.call("send_test_notification", {{"channelId", "system-default"}});
  EXPECT_TRUE(got.resolved) << got.text;
  EXPECT_EQ(got.text, "null");
  // The cast is unchecked and relies on the runtime having been built with the recording handle,
  // which keeps the emitted events.
  auto app = std::static_pointer_cast<testing::RecordingAppHandle>(alone.ctx.app);
  const auto events = app->events();
  // Asserted because the checks below index the first event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].window) << "sent to every window";
  EXPECT_EQ(events[0].event, "homelab:system-notification");
  EXPECT_EQ(events[0].payload, R"({"title":"Tidewharf test","body":"Homelab notifications are working"})");
  // Differs only in the capital S. It is treated as a daemon channel and fails for want of a
  // daemon, which shows that the comparison is exact.
  const testing::CommandAnswer forwarded = alone.call("send_test_notification", {{"channelId", "System-default"}});
  EXPECT_FALSE(forwarded.resolved);
  EXPECT_TRUE(forwarded.text.starts_with(R"({"type":"DaemonUnavailable")")) << forwarded.text;
  // The count is unchanged, so the forwarded call did not raise the notification as well.
  EXPECT_EQ(app->events().size(), 1u);
}

}  // namespace
}  // namespace tidewharf::gui::commands
