#pragma once

// The steps every fired rule goes through, whatever fired it: its
// channels' deliveries prepared on the database worker, sent one at a time,
// and the firing recorded under the rule's cooldown.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/alerts/store.hpp"
#include "core/notifier/transports.hpp"

namespace tidewharf::core::alerts {

struct PreparedDelivery {
  std::string channel_id;
  notifier::NotificationTarget target;
};

// Whether the rule fired later than `now` minus its cooldown.
bool in_cooldown(const RuleEvaluationState& state, const ipc::AlertRuleRecord& rule, UtcTime now);

// On the database worker: one delivery per channel of the rule, in order; a
// channel that cannot be prepared is left out with the warning "alerts
// prepare delivery failed".
std::vector<PreparedDelivery> prepare_rule_deliveries(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                      const ipc::AlertRuleRecord& rule);

// Sends each delivery in turn; the ids of the channels that delivered. Any
// other outcome is a warning "<log_prefix> delivery skipped|failed|error"
// and stops nothing.
boost::asio::awaitable<std::vector<std::string>> deliver_prepared(const notifier::NotificationDispatcher& notifier,
                                                                  std::vector<PreparedDelivery> deliveries,
                                                                  std::string title, std::string body,
                                                                  std::string log_prefix);

// On the database worker: claims the firing under the cooldown and, when
// claimed, stores the event (the rule's old events trimmed).
void record_claimed_firing(SQLite::Database& db, const ipc::AlertEventRecord& event, UtcTime now, UtcTime cutoff);

}  // namespace tidewharf::core::alerts
