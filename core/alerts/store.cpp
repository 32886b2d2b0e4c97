/*
 * Reads and writes alert rules, their firing state and their events in SQLite. A rule travels as
 * an AlertRuleRecord: enums are stored as plain words and lists, params and windows as JSON text,
 * which read_rule_row turns back and save_alert_rule_row produces after validation. Writers that
 * return a rule read it again from the table. Built-in rules can be reset and partly edited but
 * not deleted. Times are stored through stored_time_text, and the cooldown test compares them as
 * text inside the UPDATE, so writers of those columns must keep to that form.
 */
#include "core/alerts/store.hpp"

#include "core/alerts/db_step.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <limits>
#include <utility>

#include "core/alerts/silence.hpp"
#include "core/db/statement_cache.hpp"
#include "core/host_resolver/uuid.hpp"
#include "json/record_error.hpp"
#include "json/text_reader.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::alerts {
namespace {

using ipc::AlertRuleKind;
using Json = nlohmann::json;

// read_rule_row reads these columns by position, so a change of order or number here must be made
// there too.
constexpr const char* kRuleColumns =
    "SELECT id, name, kind, scope, target_ids_json, params_json, cooldown_seconds, silence_windows_json, severity, "
    "channels_json, enabled, is_builtin FROM alert_rules";

// The defaults reset_alert_rule_row restores; scope, severity, channels and the off state are the
// same for each preset and stand in that function.
struct BuiltinRule {
  const char* id;
  const char* name;
  AlertRuleKind kind;
  const char* params;
  std::int64_t cooldown;
};
constexpr BuiltinRule kBuiltinRules[] = {
    {"preset-container-crash", "Container crash (non-zero exit)", AlertRuleKind::ContainerExitNonZero, "{}", 300},
    {"preset-restart-loop", "Restart loop", AlertRuleKind::RestartBurst, R"({"count":3,"windowSeconds":300})", 600},
};

// Checks the storage type first, because SQLite would otherwise convert a number to text without
// an error.
std::string column_text(SQLite::Statement& q, int index, const char* name) {
  const auto column = q.getColumn(index);
  if (!column.isText()) throw AlertError::db(db::SqliteError::column_type(name, "text"));
  return column.getString();
}

template <class T>
T decode_json(const std::string& text) {
  try {
    return json::read_text<T>(text);
  } catch (const json::Error& e) {
    throw AlertError::json(e.what());
  }
}

Json decode_any(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::Error& e) {
    throw AlertError::json(e.what());
  }
}

// Wraps the word in a JSON string so the enum's own JSON reading decides which words are valid; a
// failure names the field through what and is raised as AlertError::other, not AlertError::json.
template <class E>
E decode_enum(const std::string& text, const char* what) {
  try {
    return json::read_value<E>(Json(text));
  } catch (const json::Error& e) {
    throw AlertError::other(std::string("Failed to parse alert rule ") + what + ": " + e.what());
  }
}

// The reverse of decode_enum: takes the word out of its JSON string, so the column holds it
// without quotes, which compact would keep.
template <class E>
std::string wire(E value) {
  return json::to_value(value).template get<std::string>();
}

template <class T>
std::string compact(const T& value) {
  return json::to_text(value);
}

// The text columns other than id and name are fetched before anything is decoded, so a wrong type
// in one of them is reported ahead of bad JSON. A throw leaves the caller's loop, so one
// unreadable row fails the whole select_alert_rules.
ipc::AlertRuleRecord read_rule_row(SQLite::Statement& q) {
  const std::string kind = column_text(q, 2, "kind");
  const std::string scope = column_text(q, 3, "scope");
  const std::string severity = column_text(q, 8, "severity");
  const std::string targets = column_text(q, 4, "target_ids_json");
  const std::string params = column_text(q, 5, "params_json");
  const std::string windows = column_text(q, 7, "silence_windows_json");
  const std::string channels = column_text(q, 9, "channels_json");
  ipc::AlertRuleRecord rule;
  rule.target_ids = decode_json<std::vector<std::string>>(targets);
  rule.params = decode_any(params);
  rule.silence_windows = decode_json<std::vector<ipc::SilenceWindow>>(windows);
  rule.channels = decode_json<std::vector<std::string>>(channels);
  rule.id = column_text(q, 0, "id");
  rule.name = column_text(q, 1, "name");
  rule.kind = decode_enum<AlertRuleKind>(kind, "kind");
  rule.scope = decode_enum<ipc::AlertScope>(scope, "scope");
  rule.severity = decode_enum<ipc::AlertSeverity>(severity, "severity");
  rule.cooldown_seconds = q.getColumn(6).getInt64();
  rule.enabled = q.getColumn(10).getInt64() != 0;
  rule.is_builtin = q.getColumn(11).getInt64() != 0;
  return rule;
}

template <class P>
P decode_params(const Json& params, const char* label) {
  try {
    return json::read_value<P>(params);
  } catch (const json::Error& e) {
    throw AlertError::validation(std::string(label) + e.what());
  }
}

// Only ResourceThreshold and RestartBurst are checked; other kinds pass with whatever JSON they
// carry. The restart loop preset, count 3 in 300 seconds, passes; a count of 0 or a window of 0 is
// refused.
void check_params(AlertRuleKind kind, const Json& params) {
  if (kind == AlertRuleKind::ResourceThreshold) {
    const auto p = decode_params<ipc::ResourceThresholdParams>(params, "Invalid resource threshold params: ");
    if (p.metric != "cpu" && p.metric != "mem_percent") {
      throw AlertError::validation("Unsupported resource threshold metric: " + p.metric);
    }
    if (p.op != ">" && p.op != ">=") throw AlertError::validation("Unsupported resource threshold operator: " + p.op);
    if (p.duration_seconds <= 0) {
      throw AlertError::validation("Resource threshold duration_seconds must be greater than zero");
    }
  } else if (kind == AlertRuleKind::RestartBurst) {
    const auto p = decode_params<ipc::RestartBurstParams>(params, "Invalid restart burst params: ");
    if (p.count <= 0) throw AlertError::validation("Restart burst count must be greater than zero");
    if (p.window_seconds <= 0) throw AlertError::validation("Restart burst window_seconds must be greater than zero");
  }
}

const BuiltinRule* builtin_defaults(const std::string& id) {
  for (const auto& b : kBuiltinRules) {
    if (id == b.id) return &b;
  }
  return nullptr;
}

ipc::AlertRuleRecord reread(SQLite::Database& db, const std::string& id) {
  auto rule = select_alert_rule(db, id);
  if (!rule) throw AlertError::not_found(id);
  return std::move(*rule);
}

std::optional<UtcTime> optional_time(SQLite::Statement& q, int index) {
  const auto column = q.getColumn(index);
  if (column.isNull()) return std::nullopt;
  return parse_db_timestamp(column.getString());
}

}  // namespace

UtcTime parse_db_timestamp(std::string_view text) {
  std::string reason;
  if (auto t = db::read_timestamp_column(text, reason)) return *t;
  throw AlertError::other("Failed to parse timestamp: " + reason);
}

std::string stored_time_text(UtcTime t) { return db::format_rfc3339_utc(t); }

std::string event_time_text(UtcTime t) { return db::format_rfc3339_utc_z(t); }

// The product and difference are taken in 128 bits, since 10,000,000,000 seconds are 10^19
// nanoseconds, beyond the 9.22 * 10^18 of int64. Taken from a time near the epoch they give low,
// the earliest time, instead of wrapping.
UtcTime time_minus_seconds(UtcTime t, std::int64_t seconds) {
  // Past the representable range the window reaches to its edge.
  const __int128 result =
      static_cast<__int128>(t.time_since_epoch().count()) - static_cast<__int128>(seconds) * 1'000'000'000;
  const __int128 low = std::numeric_limits<std::int64_t>::min(), high = std::numeric_limits<std::int64_t>::max();
  const __int128 held = result < low ? low : (result > high ? high : result);
  return UtcTime{std::chrono::nanoseconds{static_cast<std::int64_t>(held)}};
}

std::vector<ipc::AlertRuleRecord> select_alert_rules(SQLite::Database& db) {
  return with_db([&] {
    db::ReusedStatement q(db, std::string(kRuleColumns) + " ORDER BY created_at DESC");
    std::vector<ipc::AlertRuleRecord> rules;
    while (q->executeStep()) rules.push_back(read_rule_row(*q));
    return rules;
  });
}

std::optional<ipc::AlertRuleRecord> select_alert_rule(SQLite::Database& db, const std::string& id) {
  return with_db([&]() -> std::optional<ipc::AlertRuleRecord> {
    db::ReusedStatement q(db, std::string(kRuleColumns) + " WHERE id = ?1");
    q->bind(1, id);
    if (!q->executeStep()) return std::nullopt;
    return read_rule_row(*q);
  });
}

// Inserts or updates one rule, validating before the write, so a refused input leaves the table as
// it was. For a stored built-in only windows, channels, cooldown and the enabled flag come from
// the input; its name, kind, scope, targets, params and severity stay.
ipc::AlertRuleRecord save_alert_rule_row(SQLite::Database& db, ipc::UpsertAlertRuleInput input) {
  ipc::AlertRuleRecord rule;
  if (input.id) {
    auto stored = select_alert_rule(db, *input.id);
    if (stored && stored->is_builtin) {
      rule = std::move(*stored);
      rule.silence_windows = std::move(input.silence_windows);
      rule.channels = std::move(input.channels);
      rule.cooldown_seconds = input.cooldown_seconds;
      rule.enabled = input.enabled;
    }
  }
  // Also taken for a custom rule and for an id that isn't stored yet, which is then inserted under
  // the given id; without an id a random UUID is made.
  if (!rule.is_builtin) {
    rule.id = input.id ? *input.id : host_resolver::random_uuid_v4();
    rule.name = std::move(input.name);
    rule.kind = input.kind;
    rule.scope = input.scope;
    rule.target_ids = std::move(input.target_ids);
    rule.params = std::move(input.params);
    rule.cooldown_seconds = input.cooldown_seconds;
    rule.silence_windows = std::move(input.silence_windows);
    rule.severity = input.severity;
    rule.channels = std::move(input.channels);
    rule.enabled = input.enabled;
  }
  // Trimmed before the test, so a name of blanks alone is refused too.
  rule.name = std::string(platform::trim_unicode_space(rule.name));
  if (rule.name.empty()) throw AlertError::validation("Alert rule name is required");
  validate_silence_windows(rule.silence_windows);
  check_params(rule.kind, rule.params);
  const std::string kind = wire(rule.kind), scope = wire(rule.scope), severity = wire(rule.severity);
  const std::string targets = compact(rule.target_ids), params = rule.params.dump(),
                    windows = compact(rule.silence_windows), channels = compact(rule.channels);
  with_db([&] {
    // An upsert instead of a replace: the existing row isn't deleted, so columns not named here,
    // such as created_at, last_fired_at and fire_count, keep their values and editing a rule
    // doesn't restart its cooldown.
    SQLite::Statement q(db,
                        "INSERT INTO alert_rules (id, name, kind, scope, target_ids_json, params_json, cooldown_seconds, "
                        "silence_windows_json, severity, channels_json, enabled, is_builtin) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, kind = excluded.kind, "
                        "scope = excluded.scope, target_ids_json = excluded.target_ids_json, "
                        "params_json = excluded.params_json, cooldown_seconds = excluded.cooldown_seconds, "
                        "silence_windows_json = excluded.silence_windows_json, severity = excluded.severity, "
                        "channels_json = excluded.channels_json, enabled = excluded.enabled, "
                        "is_builtin = excluded.is_builtin, updated_at = CURRENT_TIMESTAMP");
    q.bind(1, rule.id);
    q.bind(2, rule.name);
    q.bind(3, kind);
    q.bind(4, scope);
    q.bind(5, targets);
    q.bind(6, params);
    q.bind(7, static_cast<std::int64_t>(rule.cooldown_seconds));
    q.bind(8, windows);
    q.bind(9, severity);
    q.bind(10, channels);
    q.bind(11, rule.enabled ? 1 : 0);
    q.bind(12, rule.is_builtin ? 1 : 0);
    q.exec();
  });
  return reread(db, rule.id);
}

// An unknown id passes the built-in test and is found out by the DELETE changing no row.
void delete_alert_rule_row(SQLite::Database& db, const std::string& id) {
  const auto stored = select_alert_rule(db, id);
  if (stored && stored->is_builtin) throw AlertError::builtin_protected(id);
  const int changed = with_db([&] {
    SQLite::Statement q(db, "DELETE FROM alert_rules WHERE id = ?1");
    q.bind(1, id);
    return q.exec();
  });
  if (changed == 0) throw AlertError::not_found(id);
}

ipc::AlertRuleRecord reset_alert_rule_row(SQLite::Database& db, const std::string& id) {
  const auto stored = select_alert_rule(db, id);
  if (!stored) throw AlertError::not_found(id);
  if (!stored->is_builtin) throw AlertError::builtin_protected(id);
  // A row can be marked built-in without having an entry in kBuiltinRules; there is nothing to
  // restore then, so it counts as not found.
  const BuiltinRule* defaults = builtin_defaults(id);
  if (!defaults) throw AlertError::not_found(id);
  const std::string kind = wire(defaults->kind), scope = wire(ipc::AlertScope::AllContainers),
                    severity = wire(ipc::AlertSeverity::Warning);
  // The WHERE repeats the built-in test, so a row that lost its mark or vanished since it was read
  // is left alone and ends as not found.
  const int changed = with_db([&] {
    SQLite::Statement q(db,
                        "UPDATE alert_rules SET name = ?1, kind = ?2, scope = ?3, target_ids_json = '[]', "
                        "params_json = ?4, cooldown_seconds = ?5, silence_windows_json = ?6, severity = ?7, "
                        "channels_json = ?8, enabled = ?9, updated_at = CURRENT_TIMESTAMP "
                        "WHERE id = ?10 AND is_builtin = 1");
    q.bind(1, defaults->name);
    q.bind(2, kind);
    q.bind(3, scope);
    q.bind(4, defaults->params);
    q.bind(5, defaults->cooldown);
    q.bind(6, "[]");
    q.bind(7, severity);
    q.bind(8, R"(["system-default"])");
    // The reset turns the rule off; its firing state and created_at stay.
    q.bind(9, 0);
    q.bind(10, id);
    return q.exec();
  });
  if (changed == 0) throw AlertError::not_found(id);
  return reread(db, id);
}

// Newest first by the stored text. A negative limit means no limit to SQLite. One event with a bad
// time or bad JSON fails the whole call, as no partial list is returned.
std::vector<ipc::AlertEventRecord> select_alert_events(SQLite::Database& db, std::int64_t limit) {
  return with_db([&] {
    db::ReusedStatement q(db,
                          "SELECT id, rule_id, host_id, triggered_at, context_json, delivered_channels_json "
                          "FROM alert_events ORDER BY triggered_at DESC LIMIT ?1");
    q->bind(1, limit);
    std::vector<ipc::AlertEventRecord> events;
    while (q->executeStep()) {
      ipc::AlertEventRecord e;
      e.triggered_at = event_time_text(parse_db_timestamp(column_text(*q, 3, "triggered_at")));
      e.context = decode_any(column_text(*q, 4, "context_json"));
      e.delivered_channels = decode_json<std::vector<std::string>>(column_text(*q, 5, "delivered_channels_json"));
      e.id = column_text(*q, 0, "id");
      e.rule_id = column_text(*q, 1, "rule_id");
      e.host_id = column_text(*q, 2, "host_id");
      events.push_back(std::move(e));
    }
    return events;
  });
}

// rule_id must equal event.rule_id: the row is stored under the latter and the trim works on the
// former.
void insert_alert_event(SQLite::Database& db, const std::string& rule_id, const ipc::AlertEventRecord& event) {
  // The record carries its time in the answered form; it is stored in the
  // store's own.
  const std::string triggered = stored_time_text(parse_db_timestamp(event.triggered_at));
  const std::string context = event.context.dump();
  const std::string delivered = compact(event.delivered_channels);
  with_db([&] {
    SQLite::Statement insert(db,
                             "INSERT INTO alert_events (id, rule_id, host_id, triggered_at, context_json, "
                             "delivered_channels_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, event.id);
    insert.bind(2, event.rule_id);
    insert.bind(3, event.host_id);
    insert.bind(4, triggered);
    insert.bind(5, context);
    insert.bind(6, delivered);
    insert.exec();
    // Runs after the insert so the new row counts toward kEventsKeptPerRule. An event older than
    // the kept ones of a full rule is therefore removed again at once.
    SQLite::Statement trim(db,
                           "DELETE FROM alert_events WHERE rule_id = ?1 AND id NOT IN ( SELECT id FROM alert_events "
                           "WHERE rule_id = ?1 ORDER BY triggered_at DESC LIMIT ?2 )");
    trim.bind(1, rule_id);
    trim.bind(2, kEventsKeptPerRule);
    trim.exec();
  });
}

// Test and write are one UPDATE, so of two callers firing the same rule at once only the first to
// write gets true, as long as its fired_at lies after the other's cutoff. With a cutoff of
// 12:05:00 a last firing at 12:05:00 passes and one at 12:05:01 doesn't. False also covers an
// unknown rule id.
bool record_rule_fired(SQLite::Database& db, const std::string& rule_id, UtcTime fired_at, UtcTime cutoff) {
  const std::string fired = stored_time_text(fired_at), limit = stored_time_text(cutoff);
  return with_db([&] {
    SQLite::Statement q(db,
                        "UPDATE alert_rules SET last_fired_at = ?1, last_evaluated_at = ?1, fire_count = fire_count + 1 "
                        "WHERE id = ?2 AND (last_fired_at IS NULL OR last_fired_at <= ?3)");
    q.bind(1, fired);
    q.bind(2, rule_id);
    q.bind(3, limit);
    return q.exec() == 1;
  });
}

// Leaves last_fired_at and fire_count alone, so an evaluation without a firing doesn't touch the
// cooldown. An unknown id changes nothing and raises no error.
void record_rule_evaluated(SQLite::Database& db, const std::string& rule_id, UtcTime at) {
  const std::string text = stored_time_text(at);
  with_db([&] {
    // Written for nearly every rule on every event: the prepared statement is kept.
    db::ReusedStatement q(db, "UPDATE alert_rules SET last_evaluated_at = ?1 WHERE id = ?2");
    q->bind(1, text);
    q->bind(2, rule_id);
    q->exec();
  });
}

// A missing row throws, while a rule that has never fired returns an empty last_fired_at.
RuleEvaluationState read_rule_evaluation_state(SQLite::Database& db, const std::string& rule_id) {
  return with_db([&] {
    db::ReusedStatement q(db, "SELECT last_fired_at, last_evaluated_at, fire_count FROM alert_rules WHERE id = ?1");
    q->bind(1, rule_id);
    if (!q->executeStep()) throw AlertError::not_found(rule_id);
    RuleEvaluationState state;
    state.last_fired_at = optional_time(*q, 0);
    state.last_evaluated_at = optional_time(*q, 1);
    state.fire_count = q->getColumn(2).getInt64();
    return state;
  });
}

}  // namespace tidewharf::core::alerts
