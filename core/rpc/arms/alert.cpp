// The arms of the alert rule and event methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

constexpr Row kAlertRows[] = {
    row<M::alert_rule_list, no, bound, Family<Al, Al::ListRules>>(),
    row<M::alert_rule_upsert, yes, bound, Family<Al, Al::UpsertRule>>(),
    row<M::alert_rule_delete, yes, bound, Family<Al, Al::DeleteRule>>(),
    row<M::alert_rule_reset, yes, bound, Family<Al, Al::ResetRule>>(),
    row<M::alert_event_list, no, bound, Family<Al, Al::ListEvents>>(),
};

}  // namespace

const std::span<const Row> alert_rows{kAlertRows};

}  // namespace tidewharf::core::rpc::arms
