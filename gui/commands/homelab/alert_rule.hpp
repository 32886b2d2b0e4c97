#pragma once

// The alert-rule commands of the front-end. The two lists read the shared
// database on a connection of their own, so they answer while the daemon is
// stopped; the three changes are forwarded to the daemon, which owns the
// rules (homelab_forward.hpp).

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/command_table.hpp"

namespace tidewharf::core::alerts {
class AlertError;
}

namespace tidewharf::gui::commands {

// The number of events listed when the front-end names no limit.
inline constexpr std::int64_t kDefaultAlertEventLimit = 50;

// Every failure of the store's reads: Other with the AlertError's text.
core::error::CommandError alert_error_into_command_error(const core::alerts::AlertError& e);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::alert_rule_wrappers {

using Answer = boost::asio::awaitable<std::string>;

// Every rule, newest first.
Answer list_alert_rules(const CommandContext& ctx, Invocation& inv);
// {"limit"?}: a whole number from 0 up, absent or null for 50; newest first.
Answer list_alert_events(const CommandContext& ctx, Invocation& inv);
// {"input"} as UpsertAlertRuleInput; the rule as the daemon stored it.
Answer upsert_alert_rule(const CommandContext& ctx, Invocation& inv);
// {"ruleId"}; null.
Answer delete_alert_rule(const CommandContext& ctx, Invocation& inv);
// {"ruleId"}; the rule after the reset.
Answer reset_alert_rule_to_defaults(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::alert_rule_wrappers
