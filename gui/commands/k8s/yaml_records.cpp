/*
 * Applies the instantiation macro to each record type the header lists.
 */
#include "gui/commands/k8s/yaml_records.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_K8S_YAML_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json
