#pragma once

// The test-only switch that lets WebKit's WebDriver drive the program: the
// web context allows automation, and the automation session's request for a
// browsing context is answered with the main window's view (created as
// controlled by automation). Off unless the program is started with it.

#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace tidewharf::gui::shell::gtk {

inline constexpr const char* kAutomationName = "tidewharf_gui";

// Once, before the main window's view exists; `main_view` names it when a
// session asks (null when it is gone).
void allow_automation(std::function<WebKitWebView*()> main_view);

}  // namespace tidewharf::gui::shell::gtk
