/*
 * Carries a fired rule from its channel list to its stored event. Targets are first resolved with
 * the database at hand, then sent without it, and the firing is recorded last because the event
 * names the channels that delivered. A channel that fails with a NotifierError costs a warning and
 * leaves the remaining channels to go on.
 */
#include "core/alerts/delivery.hpp"

#include "platform/logging.hpp"

namespace tidewharf::core::alerts {
namespace {

std::shared_ptr<spdlog::logger> fired_rule_log() { return platform::module_logger("tidewharf_core::alerts::delivery"); }

}  // namespace

// A rule that has never fired is not in cooldown. The comparison is strict: with a cooldown of 60
// and now at 100, a firing at 41 still blocks and one at 40 no longer does.
bool in_cooldown(const RuleEvaluationState& state, const ipc::AlertRuleRecord& rule, UtcTime now) {
  return state.last_fired_at && *state.last_fired_at > time_minus_seconds(now, rule.cooldown_seconds);
}

std::vector<PreparedDelivery> prepare_rule_deliveries(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                      const ipc::AlertRuleRecord& rule) {
  std::vector<PreparedDelivery> deliveries;
  for (const auto& channel : rule.channels) {
    // The try sits inside the loop so one bad channel is skipped alone. Exceptions other than
    // NotifierError leave the function.
    try {
      deliveries.push_back({channel, notifier.prepare(db, channel)});
    } catch (const notifier::NotifierError& e) {
      fired_rule_log()->warn("alerts prepare delivery failed; rule={} channel={} error={}", rule.id, channel, e.what());
    }
  }
  return deliveries;
}

boost::asio::awaitable<std::vector<std::string>> deliver_prepared(const notifier::NotificationDispatcher& notifier,
                                                                  std::vector<PreparedDelivery> deliveries,
                                                                  std::string title, std::string body,
                                                                  std::string log_prefix) {
  std::vector<std::string> delivered;
  for (auto& delivery : deliveries) {
    try {
      // The target is used once and can be moved; title and body are needed again for the next
      // channel and must not be.
      auto sent = notifier.dispatch(std::move(delivery.target), title, body);
      const auto outcome = co_await std::move(sent);
      if (std::holds_alternative<notifier::Delivered>(outcome)) {
        delivered.push_back(delivery.channel_id);
      } else if (const auto* s = std::get_if<notifier::Skipped>(&outcome)) {
        fired_rule_log()->warn("{} delivery skipped; channel={} reason={}", log_prefix, delivery.channel_id, s->reason);
      } else {
        fired_rule_log()->warn("{} delivery failed; channel={} reason={}", log_prefix, delivery.channel_id,
                             std::get<notifier::Failed>(outcome).reason);
      }
    } catch (const notifier::NotifierError& e) {
      fired_rule_log()->warn("{} delivery error; channel={} error={}", log_prefix, delivery.channel_id, e.what());
    }
  }
  co_return delivered;
}

void record_claimed_firing(SQLite::Database& db, const ipc::AlertEventRecord& event, UtcTime now, UtcTime cutoff) {
  // The event is inserted only if the claim succeeds, so a firing refused under the cutoff leaves
  // no event behind.
  if (record_rule_fired(db, event.rule_id, now, cutoff)) insert_alert_event(db, event.rule_id, event);
}

}  // namespace tidewharf::core::alerts
