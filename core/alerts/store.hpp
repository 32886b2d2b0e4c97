#pragma once

// The alert rules and the history of their firings, over the tables
// alert_rules and alert_events. Every operation runs on the database worker
// thread with its connection and throws AlertError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/alerts/alert_error.hpp"
#include "core/db/timestamp.hpp"
#include "ipc_types/alerts.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::alerts {

using UtcTime = db::UtcTime;

inline constexpr std::int64_t kEventsKeptPerRule = 500;
inline constexpr const char* kSystemChannelId = "system-default";

struct RuleEvaluationState {
  std::optional<UtcTime> last_fired_at;
  std::optional<UtcTime> last_evaluated_at;
  std::int64_t fire_count = 0;
};

// Newest created_at first.
std::vector<ipc::AlertRuleRecord> select_alert_rules(SQLite::Database& db);
std::optional<ipc::AlertRuleRecord> select_alert_rule(SQLite::Database& db, const std::string& id);
// Validates, then inserts or updates; built-in rules keep their definition
// but for windows, channels, cooldown and the enabled flag.
ipc::AlertRuleRecord save_alert_rule_row(SQLite::Database& db, ipc::UpsertAlertRuleInput input);
void delete_alert_rule_row(SQLite::Database& db, const std::string& id);
// Puts a built-in rule back to its defaults (disabled).
ipc::AlertRuleRecord reset_alert_rule_row(SQLite::Database& db, const std::string& id);
// Newest triggered_at first.
std::vector<ipc::AlertEventRecord> select_alert_events(SQLite::Database& db, std::int64_t limit);
// Records the event, then keeps the rule's newest 500.
void insert_alert_event(SQLite::Database& db, const std::string& rule_id, const ipc::AlertEventRecord& event);
// One conditional UPDATE: true when the rule never fired or last fired at
// or before `cutoff`; the firing is then counted.
bool record_rule_fired(SQLite::Database& db, const std::string& rule_id, UtcTime fired_at, UtcTime cutoff);
void record_rule_evaluated(SQLite::Database& db, const std::string& rule_id, UtcTime at);
RuleEvaluationState read_rule_evaluation_state(SQLite::Database& db, const std::string& rule_id);

// Any stored time text; Other "Failed to parse timestamp: <reason>".
UtcTime parse_db_timestamp(std::string_view text);
// The stored form: RFC 3339, UTC, "+00:00".
std::string stored_time_text(UtcTime t);
// The answered form of an event time: the same ending in "Z".
std::string event_time_text(UtcTime t);
// The given time minus `seconds`, held at the earliest representable time.
UtcTime time_minus_seconds(UtcTime t, std::int64_t seconds);

}  // namespace tidewharf::core::alerts
