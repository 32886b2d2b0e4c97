/*
 * Opens the default web context to WebDriver sessions and answers their request for a view with
 * the one the given callback names. Two signals are chained: the start of a session introduces the
 * program to the driver and connects the handler for the view request.
 */
#include "gui/shell/gtk/automation.hpp"

#include <webkit2/webkit2.h>

#include <utility>

namespace tidewharf::gui::shell::gtk {

namespace {

using MainView = std::function<WebKitWebView*()>;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The driver gets the window the program already has; it never opens one.
  return (*static_cast<MainView*>(data))();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Borrows the callback: the context's connection owns it, so no release function is passed here.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void allow_automation(MainView main_view) {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(web, TRUE);
  // The heap copy outlives this call and is deleted together with the signal connection.
  g_signal_connect_data(web, "automation-started", G_CALLBACK(on_automation_started), new MainView(std::move(main_view)),
                        +[](gpointer data, GClosure*) { delete static_cast<MainView*>(data); }, GConnectFlags{});
}

}  // namespace tidewharf::gui::shell::gtk
