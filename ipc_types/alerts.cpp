// The one compiled copy of the machinery of the records in alerts.hpp.

#include "ipc_types/alerts.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_ALERTS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_ALERTS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::ipc {

nlohmann::json serialize_alert_event(const AlertEventRecord& event) { return json::to_value(event); }

nlohmann::json serialize_alert_rule(const AlertRuleRecord& rule) { return json::to_value(rule); }

std::vector<SilenceWindow> read_stored_silence_windows(std::string_view text) {
  return json::read_text<std::vector<SilenceWindow>>(text);
}

}  // namespace tidewharf::ipc
