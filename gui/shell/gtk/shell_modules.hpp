#pragma once

// The shell's own plug-in modules, answered on the GTK thread once the
// call has been admitted: "plugin:event|…" (listen, unlisten, emit,
// emit_to), "plugin:window|…", "plugin:webview|…", "plugin:dialog|…" and
// "plugin:notification|…". A failure rejects the call with its text; a
// command the module does not have answers "plugin:<module>|<command> is
// not available in this build".

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/shell/gtk/web_view.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tidewharf::gui::shell::gtk {

// What the modules need of the shell.
class ShellModuleHost {
 public:
  virtual ~ShellModuleHost() = default;
  // The view of a window, null when there is no window of that label.
  virtual std::shared_ptr<ViewState> view_of(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual void emit_all(std::string_view event, std::string_view json_payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, std::string_view json_payload) = 0;
};

// A call the module refuses, with the text the page gets.
class ShellModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the call belongs to one of these modules.
bool is_shell_module_call(std::string_view name);

// Answers the call now or, for dialogs and notifications, once the person
// or the daemon has answered.
void answer_shell_module(ShellModuleHost& host, std::string_view name, const nlohmann::json& args,
                         const std::shared_ptr<ViewState>& from, BridgeReply reply);

// The modules, each answering one command; `reply` is theirs to answer or
// keep. They throw ShellModuleError (or what the JSON reading throws).
void answer_event_call(ShellModuleHost& host, std::string_view command, const nlohmann::json& args,
                       const std::shared_ptr<ViewState>& from, BridgeReply& reply);
void answer_window_call(ShellModuleHost& host, std::string_view command, const nlohmann::json& args,
                        const std::shared_ptr<ViewState>& from, BridgeReply& reply);
void answer_webview_call(ShellModuleHost& host, std::string_view command, const nlohmann::json& args,
                         const std::shared_ptr<ViewState>& from, BridgeReply& reply);
void answer_dialog_call(ShellModuleHost& host, std::string_view command, const nlohmann::json& args,
                        const std::shared_ptr<ViewState>& from, BridgeReply& reply);
void answer_notification_call(std::string_view command, const nlohmann::json& args, BridgeReply& reply);

// The window of `label`, or of the calling view when `args` names none;
// throws ShellModuleError when it is gone.
GtkWidget* module_window(ShellModuleHost& host, const nlohmann::json& args, const std::shared_ptr<ViewState>& from);

// The text "plugin:<module>|<command> is not available in this build".
[[noreturn]] void module_command_missing(std::string_view module, std::string_view command);

}  // namespace tidewharf::gui::shell::gtk
