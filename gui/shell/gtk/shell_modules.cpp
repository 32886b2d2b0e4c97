/*
 * Routes a page's call to the module its name selects, and answers the event module itself. The
 * name is split once into module and command, and the handler gets the reply by reference, so it
 * can answer at once or move it away for later. Exceptions thrown by a handler end as a rejection
 * in answer_shell_module, which lets the argument readers simply throw. Listeners are recorded on
 * the calling view, while emits go out through the host.
 */
#include "gui/shell/gtk/shell_modules.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace tidewharf::gui::shell::gtk {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Both views point into the name that was split, so that string must outlive this.
struct ModuleCall {
  std::string_view module;
  std::string_view command;
};

// "plugin:event|listen" gives "event" and "listen"; "plugin:event" has no bar and gives nullopt.
// Only the first bar splits, so later ones stay in the command, which is not checked here and may
// be empty.
std::optional<ModuleCall> split_module_call(std::string_view name) {
  if (name.substr(0, kPluginPrefix.size()) != kPluginPrefix) return std::nullopt;
  name.remove_prefix(kPluginPrefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  ModuleCall call{name.substr(0, bar), name.substr(bar + 1)};
  for (std::string_view m : {"event", "window", "webview", "dialog", "notification"}) {
    if (call.module == m) return call;
  }
  return std::nullopt;
}

std::string event_name_arg(const nlohmann::json& args, std::string_view command) {
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    throw ShellModuleError("invalid args `event` for command `" + std::string(command) + "`");
  }
  return args["event"].get<std::string>();
}

// A number written as 3.0 is refused, since JSON holds it as a float.
std::int64_t listener_id_arg(const nlohmann::json& args, const char* key, std::string_view command) {
  if (!args.contains(key) || !args[key].is_number_integer()) {
    throw ShellModuleError("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`");
  }
  return args[key].get<std::int64_t>();
}

// emit_to's target: a label, or an object naming one ({"kind": …, "label": …}).
std::string emit_target_label(const nlohmann::json& args) {
  // value() throws on a non-object, but event_name_arg has already checked args by now. A missing
  // target becomes null and reaches the throw below.
  const nlohmann::json target = args.value("target", nlohmann::json());
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object() && target.contains("label") && target["label"].is_string()) {
    return target["label"].get<std::string>();
  }
  throw ShellModuleError("invalid args `target` for command `emit_to`");
}

}  // namespace

// Shares the split with the dispatcher, so both agree on the modules; an unknown command of a
// known module still counts.
bool is_shell_module_call(std::string_view name) { return split_module_call(name).has_value(); }

void module_command_missing(std::string_view module, std::string_view command) {
  throw ShellModuleError("plugin:" + std::string(module) + "|" + std::string(command) +
                         " is not available in this build");
}

// A label that is not a string is ignored and the calling view's window is used. The widget
// returned is borrowed, not a new reference.
GtkWidget* module_window(ShellModuleHost& host, const nlohmann::json& args, const std::shared_ptr<ViewState>& from) {
  std::string label = from->label;
  if (args.is_object() && args.contains("label") && args["label"].is_string()) label = args["label"].get<std::string>();
  const std::shared_ptr<ViewState> view = host.view_of(label);
  if (!view) throw ShellModuleError("window not found");
  return gtk_widget_get_toplevel(GTK_WIDGET(view->view));
}

void answer_event_call(ShellModuleHost& host, std::string_view command, const nlohmann::json& args,
                       const std::shared_ptr<ViewState>& from, BridgeReply& reply) {
  if (command == "listen") {
    const std::string event = event_name_arg(args, command);
    const std::int64_t id = listener_id_arg(args, "handler", command);
    from->add_listener(event, id);
    // The page chooses the id: handler 7 is answered with 7, and unlisten takes it back as
    // eventId.
    reply.resolve(nlohmann::json(id).dump());
  } else if (command == "unlisten") {
    const std::string event = event_name_arg(args, command);
    from->remove_listener(event, listener_id_arg(args, "eventId", command));
    reply.resolve("null");
  } else if (command == "emit" || command == "emit_to") {
    const std::string event = event_name_arg(args, command);
    // The payload travels as JSON text, so a string keeps its quotes and an absent payload becomes
    // null.
    const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (command == "emit_to") {
      host.emit_to(emit_target_label(args), event, payload);
    } else {
      host.emit_all(event, payload);
    }
    reply.resolve("null");
  } else {
    module_command_missing("event", command);
  }
}

void answer_shell_module(ShellModuleHost& host, std::string_view name, const nlohmann::json& args,
                         const std::shared_ptr<ViewState>& from, BridgeReply reply) {
  const std::optional<ModuleCall> call = split_module_call(name);
  try {
    // This never returns, so call is set from here on; being inside the try, it rejects the reply.
    if (!call) module_command_missing("", name);
    if (call->module == "event") {
      answer_event_call(host, call->command, args, from, reply);
    } else if (call->module == "window") {
      answer_window_call(host, call->command, args, from, reply);
    } else if (call->module == "webview") {
      answer_webview_call(host, call->command, args, from, reply);
    } else if (call->module == "dialog") {
      answer_dialog_call(host, call->command, args, from, reply);
    } else {
      // The split admits five modules, so only notification is left; a module added there needs
      // its own branch above.
      answer_notification_call(call->command, args, reply);
    }
  } catch (const std::exception& e) {
    // What the page asked for could not be done: it gets the reason, and
    // the reply is answered only once (an answered reply ignores this).
    reply.reject(nlohmann::json(std::string(e.what())).dump());
  }
}

}  // namespace tidewharf::gui::shell::gtk
