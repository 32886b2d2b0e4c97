#pragma once

// Work handed to the GTK thread from any thread: the windows, the views and
// the bridge's replies are touched there only.

#include <functional>

namespace tidewharf::gui::shell::gtk {

void on_main_thread(std::function<void()> work);

// Runs `work` on the GTK thread and waits for it: at once when called there,
// else through the loop. What it throws is rethrown here; a loop that does
// not take the work within 5 s (it has ended, or is blocked) gives
// ShellError.
void on_main_thread_wait(const std::function<void()>& work);

}  // namespace tidewharf::gui::shell::gtk
