#include "gui/state/sections.hpp"

namespace tidewharf::gui::state {


}  // namespace tidewharf::gui::state
