#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// alert_rule_list takes no parameters.
struct ListAlertRulesParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListAlertRulesParams> = record_def<ipc::ListAlertRulesParams>("ListAlertRulesParams");

}  // namespace tidewharf::json
