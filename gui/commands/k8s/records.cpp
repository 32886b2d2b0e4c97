#include "gui/commands/k8s/records.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_K8S_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_K8S_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
}  // namespace tidewharf::json
