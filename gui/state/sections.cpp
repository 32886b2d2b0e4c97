#include "gui/state/sections.hpp"

namespace tidewharf::gui::state {

std::shared_ptr<EventStorageService> new_event_storage() { return std::make_shared<EventStorageService>(); }

}  // namespace tidewharf::gui::state
