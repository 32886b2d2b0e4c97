#include "gui/state/terminal_registry.hpp"

namespace tidewharf::gui::state {

TerminalRegistry new_terminal_registry() { return {}; }

}  // namespace tidewharf::gui::state
