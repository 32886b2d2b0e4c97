/*
 * Instantiates the JSON code of the helm records listed in the header.
 */
#include "gui/commands/k8s/helm_records.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_K8S_HELM_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json
