/*
 * Holds the single instantiation of the CLI status records' JSON code.
 */
#include "gui/commands/engine/cli_records.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_COMMANDS_CLI_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_CLI_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
