/*
 * Pins the exact text that results when scheduler, alert and notification records are read from
 * JSON and written back. A table row pairs an input with either its normalised output or the error
 * message it must raise, so key order, filled-in defaults and wording all count. The first tests
 * read one record type at a time. The call-body test then sends such records through `call`, which
 * selects a parameter type by method name and shows the confirm flag beside the parameters. The
 * closing tests do the same round trip for records found in replies, using variations of one
 * complete rule.
 */
#include <gtest/gtest.h>

#include "ipc_types/alerts.hpp"
#include "ipc_types/call_body.hpp"
#include "ipc_types/notifier.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/scheduler.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

// The `kind` member decides which type `value` must have: text for `cron`, a signed 64-bit integer
// for `interval_seconds`.
TEST(SchedulerRecords, TaskScheduleIsAdjacentlyTagged) {
  // Key order on input is free and the unknown `x` is dropped, yet the output puts `kind` first. A
  // zero interval passes, so code that uses a schedule cannot count on reading to exclude it. The
  // fraction 1.5 is refused rather than truncated, and the text "300" is not converted to a
  // number.
  check<TaskSchedule>({
      {R"({"kind":"interval_seconds","value":300})", R"({"kind":"interval_seconds","value":300})"},
      {R"({"value":"0 0 * * *","kind":"cron","x":[1]})", R"({"kind":"cron","value":"0 0 * * *"})"},
      {R"({"kind":"interval_seconds","value":0})", R"({"kind":"interval_seconds","value":0})"},
      {R"({"kind":"interval","value":300})",
       "unknown variant `interval`, expected one of `cron`, `interval_seconds`"},
      {R"({"kind":"cron","value":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"interval_seconds","value":"300"})", "invalid type: string \"300\", expected i64"},
      {R"({"kind":"interval_seconds","value":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"kind":"cron"})", "missing field `value`"},
      {R"({"value":"x"})", "missing field `kind`"},
  });
  // Covers the write path alone: the value comes from a factory instead of a read, and `@daily`
  // must appear unchanged.
  EXPECT_EQ(json::to_text(TaskSchedule::cron("@daily")), R"({"kind":"cron","value":"@daily"})");
}

TEST(SchedulerRecords, ReadsTheParameterRecords) {
  // Leaves out `id`, the one optional member, so that the expected text has to show what fills the
  // gap.
  const std::string input = R"({"kind":"auto_prune","schedule":{"kind":"cron","value":"* * * * *"},)"
                            R"("enabled":true,"configJson":"{}"})";
  // An absent `id` is written as an explicit null in first place, not left out.
  const std::string written = R"({"id":null,"kind":"auto_prune","schedule":{"kind":"cron","value":"* * * * *"},)"
                              R"("enabled":true,"configJson":"{}"})";
  // An enumeration may be a plain string or a map of one variant name to null. `Auto_Prune` is
  // reported although the other members are missing too, so a bad value is met before missing
  // fields are checked. `configJson` stays an opaque string, which is why an empty one passes. The
  // array form is positional: four elements lack the required `configJson` and fail.
  check<UpsertSchedulerTaskInput>({
      {input, written},
      {R"({"kind":"auto_prune","schedule":{"kind":"cron","value":""},"configJson":"{}"})", "missing field `enabled`"},
      {R"({"kind":"auto_prune","schedule":{"kind":"cron","value":""},"enabled":true})", "missing field `configJson`"},
      {R"({"kind":"Auto_Prune"})",
       "unknown variant `Auto_Prune`, expected one of `stats_aggregation`, `stats_retention_prune`, "
       "`image_upgrade_check`, `auto_backup`, `auto_prune`"},
      {R"({"kind":{"stats_aggregation":null},"schedule":{"kind":"interval_seconds","value":60},"enabled":false,)"
       R"("configJson":"","id":"t1"})",
       R"({"id":"t1","kind":"stats_aggregation","schedule":{"kind":"interval_seconds","value":60},"enabled":false,)"
       R"("configJson":""})"},
      {R"([null,"auto_backup",{"kind":"cron","value":"x"},true,"{}"])",
       R"({"id":null,"kind":"auto_backup","schedule":{"kind":"cron","value":"x"},"enabled":true,"configJson":"{}"})"},
      {R"([null,"auto_backup",{"kind":"cron","value":"x"},true])",
       "invalid length 4, expected struct UpsertSchedulerTaskInput with 5 elements"},
  });
  // Reuses the record text above to show that the wrapper adds one level and that the inner record
  // gains its null `id` there as well.
  check<UpsertSchedulerTaskParams>({
      {"{\"input\":" + input + "}", "{\"input\":" + written + "}"},
      {"[" + input + "]", "{\"input\":" + written + "}"},
      {"[]", "invalid length 0, expected struct UpsertSchedulerTaskParams with 1 element"},
      {"{}", "missing field `input`"},
  });
  // Arrays fail differently at each end: one element is too short and the message names the full
  // count of 2, while three elements read both fields and then trip on the surplus.
  check<SetSchedulerTaskEnabledParams>({
      {R"({"taskId":"t","enabled":false})", R"({"taskId":"t","enabled":false})"},
      {R"({"taskId":"t"})", "missing field `enabled`"},
      {R"(["t"])", "invalid length 1, expected struct SetSchedulerTaskEnabledParams with 2 elements"},
      {R"(["t",true,1])", "invalid length 3, expected fewer elements in array"},
  });
  // A record with a single field still needs its object or array around it; the bare string "t" is
  // not taken as the field.
  check<RunSchedulerTaskNowParams>({
      {R"({"taskId":"t"})", R"({"taskId":"t"})"},
      {R"({"taskId":null})", "invalid type: null, expected a string"},
      {R"("t")", "invalid type: string \"t\", expected struct RunSchedulerTaskNowParams"},
  });
  // The limit is an unsigned 32-bit number, so 4294967295 is the last value accepted and
  // 4294967296 fails. An object may leave `limit` out, but an array must spell out the null:
  // `["t",null]` reads and `["t"]` does not.
  check<ListSchedulerTaskRunsParams>({
      {R"({"taskId":"t"})", R"({"taskId":"t","limit":null})"},
      {R"({"taskId":"t","limit":null})", R"({"taskId":"t","limit":null})"},
      {R"({"taskId":"t","limit":4294967295})", R"({"taskId":"t","limit":4294967295})"},
      {R"({"taskId":"t","limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"(["t",null])", R"({"taskId":"t","limit":null})"},
      {R"(["t"])", "invalid length 1, expected struct ListSchedulerTaskRunsParams with 2 elements"},
  });
  // A unit record is represented by null, and even an empty object is refused.
  check<ListSchedulerTasksParams>({
      {"null", "null"},
      {"{}", "invalid type: map, expected unit struct ListSchedulerTasksParams"},
  });
}

// Holds just the five members without a default. Dropping one makes the read fail, as the row
// without `params` shows.
const std::string minimal_rule =
    R"({"name":"r","kind":"restart_burst","scope":"all_containers","params":{},"severity":"info"})";
// The same rule after reading: the other six of its eleven members appear with their defaults, and
// `enabled` defaults to true, not false.
const std::string minimal_rule_written =
    R"({"id":null,"name":"r","kind":"restart_burst","scope":"all_containers","targetIds":[],"params":{},)"
    R"("cooldownSeconds":0,"silenceWindows":[],"severity":"info","channels":[],"enabled":true})";

TEST(AlertRecords, ReadsUpsertAlertRuleInput) {
  // Cuts the closing brace off the minimal rule, appends the extra members and closes it again.
  // The extra text must therefore start with a comma.
  const auto with = [](std::string_view more) { return minimal_rule.substr(0, minimal_rule.size() - 1) + std::string(more) + "}"; };
  // `params` is required, yet null satisfies it because its content is free-form. Defaulted
  // members behave the other way round: `cooldownSeconds` and `enabled` may be absent but not
  // null. In array form nine elements reach `severity`, the last required field, so `channels` and
  // `enabled` take defaults; eight stop short of it and fail. A negative cooldown is kept as
  // given.
  check<UpsertAlertRuleInput>({
      {minimal_rule, minimal_rule_written},
      {R"({"name":"r","kind":"restart_burst","scope":"all_containers","severity":"info"})", "missing field `params`"},
      {R"({"name":"r","kind":{"restart_burst":null},"scope":"all_containers","params":null,"severity":"info"})",
       R"({"id":null,"name":"r","kind":"restart_burst","scope":"all_containers","targetIds":[],"params":null,)"
       R"("cooldownSeconds":0,"silenceWindows":[],"severity":"info","channels":[],"enabled":true})"},
      {with(R"(,"cooldownSeconds":-5,"enabled":false,"channels":["c"],"targetIds":["p"],"id":"a")"),
       R"({"id":"a","name":"r","kind":"restart_burst","scope":"all_containers","targetIds":["p"],"params":{},)"
       R"("cooldownSeconds":-5,"silenceWindows":[],"severity":"info","channels":["c"],"enabled":false})"},
      {with(R"(,"cooldownSeconds":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {with(R"(,"cooldownSeconds":null)"), "invalid type: null, expected i64"},
      {with(R"(,"enabled":null)"), "invalid type: null, expected a boolean"},
      {with(R"(,"targetIds":"p")"), "invalid type: string \"p\", expected a sequence"},
      {R"({"kind":"Restart_Burst"})",
       "unknown variant `Restart_Burst`, expected one of `container_exit_non_zero`, `health_unhealthy`, "
       "`resource_threshold`, `restart_burst`"},
      {R"({"kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"kind":{"restart_burst":null,"health_unhealthy":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"scope":"all"})",
       "unknown variant `all`, expected one of `all_containers`, `compose_project`, `container_ids`"},
      {R"({"severity":"fatal"})", "unknown variant `fatal`, expected one of `info`, `warning`, `critical`"},
      {R"([null,"r","restart_burst","all_containers",[],{},0,[],"info"])", minimal_rule_written},
      {R"([null,"r","restart_burst","all_containers",[],{},0,[],"info",["c"],false])",
       R"({"id":null,"name":"r","kind":"restart_burst","scope":"all_containers","targetIds":[],"params":{},)"
       R"("cooldownSeconds":0,"silenceWindows":[],"severity":"info","channels":["c"],"enabled":false})"},
      {R"([null,"r","restart_burst","all_containers",[],{},0,[]])",
       "invalid length 8, expected struct UpsertAlertRuleInput with 11 elements"},
      {R"([null,"r","restart_burst","all_containers",[],{},0,[],"info",[],true,1])",
       "invalid length 12, expected fewer elements in array"},
  });
}

// Untagged values carry no marker, so the JSON type itself selects the alternative, and the value
// is written back in the type it came in.
TEST(AlertRecords, SilenceSpecificationsAreUntagged) {
  // Times accept text or a signed integer, hence -3 passes and 12.5 does not. Numeric days must
  // fit an unsigned byte, so 256 and -1 match no alternative. Such failures name the enumeration
  // instead of the expected type, unlike `startMinutes`, a plain integer field. Four array
  // elements suffice because the two day lists default to empty; three leave `endMinutes` without
  // a value.
  check<SilenceWindow>({
      {R"({})", R"({"start":null,"end":null,"startMinutes":null,"endMinutes":null,"weekdays":[],"days":[]})"},
      {R"({"start":"22:00","end":1320,"weekdays":[1,"sat"],"days":[0]})",
       R"({"start":"22:00","end":1320,"startMinutes":null,"endMinutes":null,"weekdays":[1,"sat"],"days":[0]})"},
      {R"({"start":-3})", R"({"start":-3,"end":null,"startMinutes":null,"endMinutes":null,"weekdays":[],"days":[]})"},
      {R"({"start":12.5})", "data did not match any variant of untagged enum SilenceTimeSpec"},
      {R"({"end":true})", "data did not match any variant of untagged enum SilenceTimeSpec"},
      {R"({"weekdays":[256]})", "data did not match any variant of untagged enum SilenceDaySpec"},
      {R"({"days":[-1]})", "data did not match any variant of untagged enum SilenceDaySpec"},
      {R"({"days":[[]]})", "data did not match any variant of untagged enum SilenceDaySpec"},
      {R"({"startMinutes":"1"})", "invalid type: string \"1\", expected i64"},
      {R"([null,null,60,120])",
       R"({"start":null,"end":null,"startMinutes":60,"endMinutes":120,"weekdays":[],"days":[]})"},
      {R"([null,null,60])", "invalid length 3, expected struct SilenceWindow with 6 elements"},
  });
}

TEST(AlertRecords, ReadsTheSmallParameterRecords) {
  check<DeleteAlertRuleParams>({
      {R"({"ruleId":"r"})", R"({"ruleId":"r"})"},
      {R"({})", "missing field `ruleId`"},
      {R"([])", "invalid length 0, expected struct DeleteAlertRuleParams with 1 element"},
  });
  // Member names are case-sensitive: `RuleId` counts as an unknown member and is skipped, which
  // leaves `ruleId` missing.
  check<ResetAlertRuleParams>({
      {R"(["r"])", R"({"ruleId":"r"})"},
      {R"({"RuleId":"r"})", "missing field `ruleId`"},
  });
  // The largest unsigned 64-bit value must survive the round trip without passing through a signed
  // or floating type. As with the task runs limit, absence is allowed in an object but not in an
  // array.
  check<ListAlertEventsParams>({
      {R"({})", R"({"limit":null})"},
      {R"({"limit":18446744073709551615})", R"({"limit":18446744073709551615})"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"([])", "invalid length 0, expected struct ListAlertEventsParams with 1 element"},
      {R"([null])", R"({"limit":null})"},
  });
  // A record with no fields takes an object with any members, or an empty array, and writes an
  // empty object. This differs from the unit records, which want null.
  check<ListAlertRulesParams>({
      {R"({"anything":[1]})", "{}"},
      {R"([])", "{}"},
      {R"([1])", "invalid length 1, expected fewer elements in array"},
  });
}

TEST(NotificationRecords, ReadsTheParameterRecords) {
  // `enabled` falls back to true whether its key or its third array position is absent, so
  // `["n","u"]` is complete although the length message speaks of 3 elements.
  check<CreateNotificationChannelParams>({
      {R"({"name":"n","url":"u"})", R"({"name":"n","url":"u","enabled":true})"},
      {R"({"name":"n"})", "missing field `url`"},
      {R"({"name":"n","url":"u","enabled":"no"})", "invalid type: string \"no\", expected a boolean"},
      {R"(["n","u"])", R"({"name":"n","url":"u","enabled":true})"},
      {R"(["n"])", "invalid length 1, expected struct CreateNotificationChannelParams with 3 elements"},
      {R"(["n","u",false,1])", "invalid length 4, expected fewer elements in array"},
  });
  // The same default applies on update: leaving `enabled` out yields true, so a caller who wants a
  // channel to stay disabled has to send false.
  check<UpdateNotificationChannelParams>({
      {R"({"id":"i","name":"n","url":"u","enabled":false})", R"({"id":"i","name":"n","url":"u","enabled":false})"},
      {R"({"name":"n","url":"u"})", "missing field `id`"},
      {R"(["i","n","u"])", R"({"id":"i","name":"n","url":"u","enabled":true})"},
      {R"(["i","n"])", "invalid length 2, expected struct UpdateNotificationChannelParams with 4 elements"},
  });
  check<DeleteNotificationChannelParams>({
      {R"({"channelId":"c"})", R"({"channelId":"c"})"},
      {R"([])", "invalid length 0, expected struct DeleteNotificationChannelParams with 1 element"},
  });
  check<SendTestNotificationParams>({
      {R"({"channelId":"c"})", R"({"channelId":"c"})"},
      {R"({"channelId":1})", "invalid type: integer `1`, expected a string"},
  });
  // Here an empty array is refused, since this is a unit record and not a record with no fields.
  check<ListNotificationChannelsParams>({{"null", "null"}, {"[]", "invalid type: sequence, expected unit struct ListNotificationChannelsParams"}});
}

// "confirm=<flag> <params>" as the method's call-body reader gives it.
std::string call(std::string_view method, std::string_view text) {
  // This text survives only if the callback below is never run, which is how an unknown method
  // name shows up in the result.
  std::string out = "not listed";
  // The lookup turns a runtime method name into a compile-time type `P`. The result leaves through
  // the captured `out`, as the lambda returns nothing.
  with_call_body_type(method, [&]<class P>() {
    try {
      // Parsing sits inside the `try` as well, but an exception of a type other than
      // `InvalidRequestBody` escapes `call` and fails the test.
      const auto body = read_confirm_body<P>(json::parse(text));
      out = std::string("confirm=") + (body.confirm ? "true " : "false ") + json::to_text(body.params);
    } catch (const InvalidRequestBody& e) {
      // The message replaces the placeholder, so a body that fails to read still proves that the
      // method is listed.
      out = e.what();
    }
  });
  return out;
}

TEST(CallBody, ReadsTheSchedulerAlertAndNotificationMethods) {
  // The wrapped form is recognised by `params` together with a boolean `confirm`. Otherwise the
  // whole object is read as the parameters: a `confirm` next to `ruleId` is ignored and the flag
  // stays false, and a wrapper with no `confirm`, or with the text "true", fails because `ruleId`
  // is not at the top level.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"params":{"ruleId":"r1"},"confirm":true})", "confirm=true {\"ruleId\":\"r1\"}"},
      {R"({"ruleId":"r1","confirm":true})", "confirm=false {\"ruleId\":\"r1\"}"},
      {R"({"params":{"ruleId":"r1"}})", "invalid request body: missing field `ruleId`"},
      {R"({"params":{"ruleId":"r1"},"confirm":"true"})", "invalid request body: missing field `ruleId`"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(call("alert_rule_reset", input), expected) << input;
  // The rule's own "params" member nests inside the wrapped form.
  EXPECT_EQ(call("alert_rule_upsert", "{\"params\":" + minimal_rule + ",\"confirm\":true}"),
            "confirm=true " + minimal_rule_written);
  // Sent bare, the rule has a `params` member but no `confirm`, so it must not be mistaken for a
  // wrapper.
  EXPECT_EQ(call("alert_rule_upsert", minimal_rule), "confirm=false " + minimal_rule_written);
  // An explicit false in the wrapper gives the same text as a bare body would.
  EXPECT_EQ(call("scheduler_run_now", R"({"params":{"taskId":"t"},"confirm":false})"), R"(confirm=false {"taskId":"t"})");
  EXPECT_EQ(call("scheduler_list_runs", R"({"taskId":"t","limit":2})"), R"(confirm=false {"taskId":"t","limit":2})");
  EXPECT_EQ(call("notification_send_test", R"({})"), "invalid request body: missing field `channelId`");
  // An array can be a bare body too; the reader's own message follows the common prefix.
  EXPECT_EQ(call("alert_event_list", R"([])"),
            "invalid request body: invalid length 0, expected struct ListAlertEventsParams with 1 element");
  // Checks only that these names have an entry; the error an empty object causes is enough to
  // pass.
  for (const char* m : {"scheduler_upsert", "scheduler_set_enabled", "alert_rule_delete", "notification_create",
                        "notification_update", "notification_delete"}) {
    EXPECT_NE(call(m, "{}"), "not listed") << m;
  }
}

// The alert and channel records as the desktop program reads the daemon's
// replies.

const std::string kRule =
    R"({"id":"r","name":"n","kind":"restart_burst","scope":"all_containers","targetIds":[],"params":{},)"
    R"("cooldownSeconds":300,"silenceWindows":[],"severity":"warning","channels":["system-default"],"enabled":false,)"
    R"("isBuiltin":true})";

// Swaps one value in the text of `kRule`. The key must exist there, and its value must contain no
// comma or closing brace, since those mark its end.
std::string rule_with(const std::string& key, const std::string& value) {
  std::string out = kRule;
  const auto at = out.find("\"" + key + "\":");
  // Skips the key, its two quotes and the colon: 15 + 3 = 18 characters for `cooldownSeconds`.
  const auto from = at + key.size() + 3;
  const auto end = out.find_first_of(",}", from);
  // The value goes in as raw JSON text, so a string would have to bring its own quotes.
  return out.replace(from, end - from, value);
}

TEST(HomelabRecords, AlertRuleAndEventRecords) {
  std::string without_builtin = kRule;
  // Erases through to the end of the text, closing brace included, which works because `isBuiltin`
  // is the last member; the brace is then put back.
  without_builtin.erase(without_builtin.find(",\"isBuiltin\""));
  without_builtin += "}";
  // A reply must state `isBuiltin`, for which there is no default. The extra `createdAt` is
  // dropped, so a newer sender can add members. 300.0 is refused even though it is a whole number.
  check<AlertRuleRecord>({
      {kRule, kRule},
      {rule_with("cooldownSeconds", "-5"), rule_with("cooldownSeconds", "-5")},
      {rule_with("cooldownSeconds", "300.0"), "invalid type: floating point `300.0`, expected i64"},
      {without_builtin, "missing field `isBuiltin`"},
      {kRule.substr(0, kRule.size() - 1) + R"(,"createdAt":"x"})", kRule},
  });
  // The `RestartBurst` spelling inside `context` must come back untouched, although a rule's own
  // `kind` would reject it.
  const std::string event =
      R"({"id":"e","ruleId":"r","hostId":"LOCALHOST","triggeredAt":"2024-05-01T12:30:05Z",)"
      R"("context":{"kind":"RestartBurst"},"deliveredChannels":[]})";
  check<AlertEventRecord>({
      {event, event},
      {R"({"id":"e"})", "missing field `ruleId`"},
  });
}

TEST(HomelabRecords, NotificationChannelRecord) {
  // `redactedUrl` is the one member a reply may omit, and it is then written as null.
  const std::string written =
      R"({"id":"c","name":"n","kind":"discord","redactedUrl":null,"enabled":true,"isBuiltin":false})";
  // Unlike the create parameters, the record gives `enabled` no default, so its absence is an
  // error. Variant names are matched by case, hence `Discord` fails. The array form needs all six
  // positions because the last one, `isBuiltin`, is required.
  check<NotificationChannelRecord>({
      {R"({"isBuiltin":false,"enabled":true,"kind":"discord","name":"n","id":"c","createdAt":"x"})", written},
      {R"({"id":"c","name":"n","kind":{"discord":null},"redactedUrl":null,"enabled":true,"isBuiltin":false})", written},
      {R"({"id":"c","name":"n","kind":"Discord","enabled":true,"isBuiltin":false})",
       "unknown variant `Discord`, expected one of `system`, `telegram`, `ntfy`, `gotify`, `discord`, `webhook`"},
      {R"({"id":"c","name":"n","kind":"discord","enabled":true})", "missing field `isBuiltin`"},
      {R"({"id":"c","name":"n","kind":"discord"})", "missing field `enabled`"},
      {R"({"id":"c","kind":"discord","enabled":true})", "missing field `name`"},
      {R"({"id":"c","name":"n","kind":"discord","enabled":1,"isBuiltin":false})",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["c","n","discord",null,true,false])", written},
      {R"(["c","n","discord",null,true])", "invalid length 5, expected struct NotificationChannelRecord with 6 elements"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
