#pragma once

// The container event rules: which rules an engine event fires, the
// delivery of each fired rule to its channels, and the record of the firing
// under the rule's cooldown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/alerts/delivery.hpp"
#include "core/alerts/restart_source.hpp"
#include "core/alerts/silence.hpp"
#include "core/alerts/store.hpp"
#include "core/engine/events.hpp"
#include "core/notifier/transports.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::core::alerts {

struct FiredEventRule {
  ipc::AlertRuleRecord rule;
  std::vector<PreparedDelivery> deliveries;
  UtcTime now;
};

// "ContainerExitNonZero", "HealthUnhealthy", "ResourceThreshold", "RestartBurst".
std::string rule_kind_short_name(ipc::AlertRuleKind kind);
// "Warning: <name>" and "Container event matched rule <name>".
std::string alert_title(const ipc::AlertRuleRecord& rule);
std::string alert_body(const ipc::AlertRuleRecord& rule);

// timeNano, else time, else now.
UtcTime engine_event_time(const engine::EngineEventMessage& event);
// 2 s per retry so far plus one, 30 s from the fifteenth on.
std::chrono::seconds event_stream_retry_delay(std::uint32_t retries);

// Whether the kind's condition holds for the event (restart bursts count in
// `restarts`). Throws AlertError Json when restart-burst params are unreadable.
bool evaluate_restart_burst(const ipc::AlertRuleRecord& rule, const engine::EngineEventMessage& event,
                            RestartSource& restarts, const std::string& host_id);

// The evaluation job, on the database worker: the rules the event fires, in
// rule order, with their prepared deliveries.
std::vector<FiredEventRule> evaluate_event_rules(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                 RestartSource& restarts, const std::string& host_id,
                                                 const engine::EngineEventMessage& event, UtcTime now,
                                                 LocalMoment local);

// The handler the events worker holds for every host.
class ContainerEventHandler {
 public:
  using LocalClock = std::function<LocalMoment()>;
  ContainerEventHandler(std::shared_ptr<db::DbWorker> db, std::shared_ptr<const notifier::NotificationDispatcher> notifier,
                        std::shared_ptr<RestartSource> restarts, LocalClock clock = local_moment_now);

  // Evaluates, delivers, then records each fired rule. Throws AlertError.
  boost::asio::awaitable<void> handle_container_event(std::string host_id, engine::EngineEventMessage event);
  // Restart bookkeeping, then the rules for a container event with an action.
  boost::asio::awaitable<void> on_engine_event(std::string host_id, engine::EngineEventMessage event);

  RestartSource& restarts() const { return *restarts_; }

 private:
  std::shared_ptr<db::DbWorker> db_;
  std::shared_ptr<const notifier::NotificationDispatcher> notifier_;
  std::shared_ptr<RestartSource> restarts_;
  LocalClock clock_;
};

}  // namespace tidewharf::core::alerts
