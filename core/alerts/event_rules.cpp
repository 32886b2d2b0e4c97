/*
 * Takes engine events through the alert rules. on_engine_event() notes restarts and passes
 * container events to handle_container_event(), which evaluates the rules on the database worker,
 * sends the deliveries off it, and returns to the worker to record each firing. Evaluation filters
 * by enablement, kind, scope, silence and cooldown before it tests the rule's condition. The
 * RestartSource is shared between the noting and the testing, and a restart has to be noted before
 * the rules run so that it counts towards its own burst.
 */
#include "core/alerts/event_rules.hpp"

#include <limits>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include "core/alerts/db_step.hpp"
#include "core/alerts/scope.hpp"
#include "core/db/worker.hpp"
#include "core/host_resolver/uuid.hpp"
#include "json/record_error.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::alerts {
namespace {

using ipc::AlertRuleKind;

std::shared_ptr<spdlog::logger> delivery_log() { return platform::module_logger("tidewharf_core::alerts::delivery"); }

std::string severity_name(ipc::AlertSeverity s) {
  switch (s) {
    case ipc::AlertSeverity::Info: return "Info";
    case ipc::AlertSeverity::Warning: return "Warning";
    case ipc::AlertSeverity::Critical: return "Critical";
  }
  return "Info";
}

// Returns a pointer into the event, valid while the event lives, or null when the actor, its
// attributes or the name is absent.
const std::string* attribute(const engine::EngineEventMessage& event, const char* name) {
  if (!event.actor || !event.actor->attributes) return nullptr;
  const auto found = event.actor->attributes->find(name);
  return found == event.actor->attributes->end() ? nullptr : &found->second;
}

}  // namespace

std::string rule_kind_short_name(AlertRuleKind kind) {
  switch (kind) {
    case AlertRuleKind::ContainerExitNonZero: return "ContainerExitNonZero";
    case AlertRuleKind::HealthUnhealthy: return "HealthUnhealthy";
    case AlertRuleKind::ResourceThreshold: return "ResourceThreshold";
    case AlertRuleKind::RestartBurst: return "RestartBurst";
  }
  // Reached for a value outside the enumerators, as the switch covers them all.
  return "ContainerExitNonZero";
}

std::string alert_title(const ipc::AlertRuleRecord& rule) { return severity_name(rule.severity) + ": " + rule.name; }
std::string alert_body(const ipc::AlertRuleRecord& rule) { return "Container event matched rule " + rule.name; }

UtcTime engine_event_time(const engine::EngineEventMessage& event) {
  using namespace std::chrono;
  // Nanoseconds win when both times are present, being the finer value; zero and negative values
  // are accepted as they are.
  if (event.time_nano) return UtcTime{nanoseconds{*event.time_nano}};
  // The bounds keep the conversion to nanoseconds within 64 bits: 9223372036 seconds is the
  // largest value that passes. A time outside them is treated as absent, and the current time is
  // used.
  if (event.time && *event.time <= std::numeric_limits<std::int64_t>::max() / 1'000'000'000 &&
      *event.time >= std::numeric_limits<std::int64_t>::min() / 1'000'000'000) {
    return UtcTime{seconds{*event.time}};
  }
  return time_point_cast<nanoseconds>(system_clock::now());
}

std::chrono::seconds event_stream_retry_delay(std::uint32_t retries) {
  // Widened to 64 bits before adding one, so a large retry number cannot wrap round to a short
  // delay.
  const std::uint64_t k = retries == std::numeric_limits<std::uint32_t>::max() ? retries : std::uint64_t{retries} + 1;
  // Retries 0, 1 and 14 give k of 1, 2 and 15, hence 2, 4 and 30 seconds. From k = 16 the delay
  // stays at 30.
  return k < 16 ? std::chrono::seconds(2 * k) : std::chrono::seconds(30);
}

// Tests the condition of whatever kind the rule has, not bursts alone. Scope, silence and cooldown
// are the caller's business.
bool evaluate_restart_burst(const ipc::AlertRuleRecord& rule, const engine::EngineEventMessage& event,
                            RestartSource& restarts, const std::string& host_id) {
  const std::string action = event.action.value_or("");
  switch (rule.kind) {
    case AlertRuleKind::ContainerExitNonZero: {
      const std::string* code = attribute(event, "exitCode");
      // Compares text, not numbers: "137" fires and so does "00". A die event without an exit code
      // does not fire.
      return action == "die" && code && *code != "0";
    }
    case AlertRuleKind::HealthUnhealthy: return action == "health_status: unhealthy";
    // An engine event cannot satisfy this kind; evaluate_rules_in_order() also drops such rules
    // earlier.
    case AlertRuleKind::ResourceThreshold: return false;
    case AlertRuleKind::RestartBurst: {
      // Checked before the parameters are read, so unreadable ones throw only when a restart event
      // arrives.
      if (action != "restart") return false;
      ipc::RestartBurstParams params;
      try {
        params = json::read_value<ipc::RestartBurstParams>(rule.params);
      } catch (const json::Error& e) {
        throw AlertError::json(e.what());
      }
      // The window ends at the event's own time rather than the current time, so an event that
      // arrives late is still judged against the restarts around it.
      const UtcTime t = engine_event_time(event);
      const std::string container = event.actor && event.actor->id ? *event.actor->id : std::string();
      const auto n = restarts.count(host_id, container, time_minus_seconds(t, params.window_seconds), t);
      // The current restart is part of n because on_engine_event() recorded it first. With a count
      // of 3, the third restart inside the window is the one that fires.
      return static_cast<std::int64_t>(n) >= params.count;
    }
  }
  return false;
}

// Runs inside the savepoint of evaluate_event_rules(). The order of the checks decides what is
// written: rules filtered out at first or in cooldown leave no trace, while silenced and unmatched
// rules get an evaluation time.
static std::vector<FiredEventRule> evaluate_rules_in_order(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                 RestartSource& restarts, const std::string& host_id,
                                                 const engine::EngineEventMessage& event, UtcTime now,
                                                 LocalMoment local) {
  std::vector<FiredEventRule> fired;
  for (auto& rule : select_alert_rules(db)) {
    if (!rule.enabled || rule.kind == AlertRuleKind::ResourceThreshold || !alert_rule_scope_matches(rule, event)) {
      continue;
    }
    // Silence is tested before cooldown, so a rule that is both silenced and cooling still has its
    // evaluation recorded.
    if (rule_is_silenced(rule.silence_windows, local)) {
      record_rule_evaluated(db, rule.id, now);
      continue;
    }
    if (in_cooldown(read_rule_evaluation_state(db, rule.id), rule, now)) continue;
    if (!evaluate_restart_burst(rule, event, restarts, host_id)) {
      record_rule_evaluated(db, rule.id, now);
      continue;
    }
    // Must precede the next line, which moves the rule away.
    auto deliveries = prepare_rule_deliveries(db, notifier, rule);
    fired.push_back(FiredEventRule{std::move(rule), std::move(deliveries), now});
  }
  return fired;
}

std::vector<FiredEventRule> evaluate_event_rules(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                 RestartSource& restarts, const std::string& host_id,
                                                 const engine::EngineEventMessage& event, UtcTime now,
                                                 LocalMoment local) {
  // The evaluation times of one event are written as one unit: a hundred
  // rules then cost one commit instead of a hundred. What was written before
  // a failure stays, as it would without the unit.
  with_db([&] { db.exec("SAVEPOINT alert_evaluation"); });
  std::vector<FiredEventRule> fired;
  try {
    fired = evaluate_rules_in_order(db, notifier, restarts, host_id, event, now, local);
  } catch (...) {
    // Releasing rather than rolling back keeps the evaluation times already written. A failure to
    // release is only logged, so the rethrow below still carries the error that ended the
    // evaluation.
    try {
      db.exec("RELEASE alert_evaluation");
    } catch (const SQLite::Exception& e) {
      delivery_log()->warn("alerts evaluation records could not be kept; error={}", e.what());
    }
    throw;
  }
  // Closes the unit after success. Here a failure is the caller's to know and surfaces as
  // AlertError Db.
  with_db([&] { db.exec("RELEASE alert_evaluation"); });
  return fired;
}

ContainerEventHandler::ContainerEventHandler(std::shared_ptr<db::DbWorker> db,
                                             std::shared_ptr<const notifier::NotificationDispatcher> notifier,
                                             std::shared_ptr<RestartSource> restarts, LocalClock clock)
    : db_(std::move(db)), notifier_(std::move(notifier)), restarts_(std::move(restarts)), clock_(std::move(clock)) {}

// Works in three passes: evaluate all rules in one job, deliver for each fired rule, then record
// each firing in a job of its own.
boost::asio::awaitable<void> ContainerEventHandler::handle_container_event(std::string host_id,
                                                                           engine::EngineEventMessage event) {
  // Both clocks are read once, so all rules of this event are judged, recorded and stamped with
  // the same moment.
  const UtcTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  const LocalMoment local = clock_();
  std::vector<FiredEventRule> fired;
  try {
    // Captures copies of host_id and event because the job runs elsewhere, and host_id is needed
    // again for the records below.
    auto job = db_->run([this, host_id, event, now, local](SQLite::Database& db) {
      return evaluate_event_rules(db, *notifier_, *restarts_, host_id, event, now, local);
    });
    fired = co_await std::move(job);
  } catch (const db::DbWorkerError& e) {
    throw AlertError::other(std::string("db.call failed: ") + e.what());
  }

  // Runs parallel to fired: slot i holds the channels that delivered rule i, and stays empty if
  // none did.
  std::vector<std::vector<std::string>> delivered_channels(fired.size());
  for (std::size_t i = 0; i < fired.size(); ++i) {
    // Only the deliveries are moved out; the rule is still read for the title, the body and the
    // record.
    auto sending = deliver_prepared(*notifier_, std::move(fired[i].deliveries), alert_title(fired[i].rule),
                                    alert_body(fired[i].rule), "alerts");
    delivered_channels[i] = co_await std::move(sending);
  }

  for (std::size_t i = 0; i < fired.size(); ++i) {
    const auto& rule = fired[i].rule;
    ipc::AlertEventRecord record{host_resolver::random_uuid_v4(), rule.id, host_id, event_time_text(now),
                                 nlohmann::json{{"kind", rule_kind_short_name(rule.kind)}},
                                 std::move(delivered_channels[i])};
    // Counted back from the moment the event was taken up, not from the end of delivery, so slow
    // channels do not shift the cooldown.
    const UtcTime cutoff = time_minus_seconds(now, rule.cooldown_seconds);
    try {
      auto job = db_->run([record = std::move(record), now, cutoff](SQLite::Database& db) {
        record_claimed_firing(db, record, now, cutoff);
      });
      co_await std::move(job);
    } catch (const db::DbWorkerError& e) {
      throw AlertError::other(std::string("db.call failed: ") + e.what());
    }
  }
}

boost::asio::awaitable<void> ContainerEventHandler::on_engine_event(std::string host_id,
                                                                    engine::EngineEventMessage event) {
  // Restarts are noted whatever the event's type, but only with a container id to count them
  // under. This comes before the rules run, and before host_id and event are moved away.
  if (event.action && *event.action == "restart" && event.actor && event.actor->id) {
    restarts_->record(host_id, *event.actor->id, engine_event_time(event));
  }
  if (event.type && *event.type == "container" && event.action && !event.action->empty()) {
    auto handled = handle_container_event(std::move(host_id), std::move(event));
    co_await std::move(handled);
  }
}

}  // namespace tidewharf::core::alerts
