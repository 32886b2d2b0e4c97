#pragma once

// Work handed to the GTK thread from any thread: the windows, the views and
// the bridge's replies are touched there only.

#include <functional>

namespace tidewharf::gui::shell::gtk {

void on_main_thread(std::function<void()> work);

}  // namespace tidewharf::gui::shell::gtk
