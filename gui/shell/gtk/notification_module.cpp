// The notification module: desktop notifications through the session's
// notification daemon (libnotify). Showing one is a D-Bus round trip, so it
// runs on a worker of GLib's pool and the call is answered back on the GTK
// thread. Permission is the daemon's to have; a desktop program holds it.

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/shell/gtk/shell_modules.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

using nlohmann::json;

constexpr const char* kNotifyAppName = "Tidewharf";

struct NotificationText {
  std::string title;
  std::string body;
  std::string icon;
};

struct NotifyJob {
  std::vector<NotificationText> notes;
  BridgeReply reply;
  std::string error;  // set by the worker
};

std::string note_text(const json& options, const char* key) {
  return options.contains(key) && options[key].is_string() ? options[key].get<std::string>() : std::string();
}

NotificationText notification_of(const json& args) {
  // {"options": {...}} from the front-end's helper, or the options alone.
  const json& options = args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"] : args;
  if (!options.is_object()) throw ShellModuleError("invalid args `options` for command `notify`");
  NotificationText note{note_text(options, "title"), note_text(options, "body"), note_text(options, "icon")};
  if (note.title.empty()) throw ShellModuleError("a notification needs a title");
  return note;
}

void show_notifications(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<NotifyJob*>(data);
  for (const NotificationText& note : job->notes) {
    NotifyNotification* shown = notify_notification_new(note.title.c_str(), note.body.empty() ? nullptr : note.body.c_str(),
                                                        note.icon.empty() ? nullptr : note.icon.c_str());
    GError* error = nullptr;
    if (!notify_notification_show(shown, &error)) {
      job->error = error ? error->message : "the notification daemon refused it";
      if (error) g_error_free(error);
      g_object_unref(shown);
      break;
    }
    g_object_unref(shown);
  }
  g_task_return_boolean(task, TRUE);
}

void on_notifications_shown(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<NotifyJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->error.empty()) {
    job->reply.resolve("null");
  } else {
    job->reply.reject(json(job->error).dump());
  }
}

void show_in_background(std::vector<NotificationText> notes, BridgeReply& reply) {
  if (!notify_is_initted() && !notify_init(kNotifyAppName)) throw ShellModuleError("no notification service");
  auto* job = new NotifyJob{std::move(notes), std::move(reply), {}};
  GTask* task = g_task_new(nullptr, nullptr, on_notifications_shown, nullptr);
  g_task_set_task_data(task, job, +[](gpointer data) { delete static_cast<NotifyJob*>(data); });
  g_task_run_in_thread(task, show_notifications);
  g_object_unref(task);
}

}  // namespace

void answer_notification_call(std::string_view command, const json& args, BridgeReply& reply) {
  if (command == "notify" || command == "show") {
    show_in_background({notification_of(args)}, reply);
  } else if (command == "batch") {
    std::vector<NotificationText> notes;
    for (const json& n : args.value("notifications", json::array())) notes.push_back(notification_of(n));
    show_in_background(std::move(notes), reply);
  } else if (command == "is_permission_granted") {
    reply.resolve("true");
  } else if (command == "request_permission" || command == "permission_state") {
    reply.resolve(R"("granted")");
  } else if (command == "check_permissions") {
    reply.resolve(R"({"display":"granted"})");
  } else if (command == "get_active" || command == "get_pending" || command == "list_channels") {
    // Shown notifications belong to the daemon; none is kept here.
    reply.resolve("[]");
  } else if (command == "cancel" || command == "remove_active" || command == "create_channel" ||
             command == "delete_channel" || command == "register_action_types" || command == "register_listener") {
    // Channels, actions and scheduled notifications are mobile notions this
    // shell has not: accepted, with nothing to do.
    reply.resolve("null");
  } else {
    module_command_missing("notification", command);
  }
}

}  // namespace tidewharf::gui::shell::gtk
