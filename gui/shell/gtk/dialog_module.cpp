// The dialog module: message boxes (message, ask, confirm) and the file
// chooser (open, save), each shown over the calling window without
// blocking the loop; the call is answered when the person answers.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "gui/shell/gtk/shell_modules.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

using nlohmann::json;

// Arguments that are no object, a missing key and a value of another type all give the fallback,
// so a malformed call still gets a dialog.
std::string dialog_text_arg(const json& args, const char* key, const std::string& fallback = "") {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return fallback;
}

// Only a JSON true counts; the string "true" or the number 1 reads as false.
bool dialog_flag_arg(const json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// A dialog waiting for its answer, and what makes the call's answer of it.
struct PendingDialog {
  // Moved in from the call, because the answer comes long after the call's handler has returned.
  BridgeReply reply;
  // Decides the shape of the answer: paths for open and save, "Ok" for message, a boolean for ask
  // and confirm.
  std::string command;
  bool multiple = false;
};

// A missing or unknown kind falls through to the information icon.
GtkMessageType message_kind(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Answers null for an empty selection, otherwise a path or an array of paths. With `multiple` set,
// one chosen file still comes as an array: ["/tmp/a"] rather than "/tmp/a".
json chosen_files(GtkFileChooser* chooser, bool multiple) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  json paths = json::array();
  for (GSList* f = files; f != nullptr; f = f->next) {
    paths.push_back(static_cast<const char*>(f->data));
    // GTK hands over both the strings and the list; each string is freed once the JSON holds its
    // copy.
    g_free(f->data);
  }
  g_slist_free(files);
  if (paths.empty()) return nullptr;
  return multiple ? paths : paths[0];
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // The three ids belong to the affirmative buttons of the message and confirm boxes, the ask box
  // and the file chooser. Everything else, closing the dialog included, counts as a refusal.
  const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
  json answer;
  if (pending->command == "open" || pending->command == "save") {
    answer = accepted ? chosen_files(GTK_FILE_CHOOSER(dialog), pending->multiple) : json(nullptr);
  } else if (pending->command == "message") {
    answer = "Ok";
  } else {
    answer = accepted;
  }
  // The answer goes out before the destroy, since the destroy drops this handler's connection and
  // with it the ownership of `pending`.
  pending->reply.resolve(answer.dump());
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* message_dialog(GtkWindow* parent, std::string_view command, const json& args) {
  const bool ask = command == "ask";
  const bool confirm = command == "confirm";
  // The message is passed as an argument to "%s" because GTK expects a printf format here; a text
  // such as "100% done" would otherwise be read as one. No stock buttons are asked for, so the
  // labels can come from the call.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_kind(dialog_text_arg(args, "kind")),
                             GTK_BUTTONS_NONE, "%s", dialog_text_arg(args, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), dialog_text_arg(args, "title", "Tidewharf").c_str());
  // Without labels in the call, ask shows "No" and "Yes", confirm "Cancel" and "Ok", and message
  // only "Ok".
  if (ask || confirm) {
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          dialog_text_arg(args, "cancelButtonLabel", ask ? "No" : "Cancel").c_str(),
                          ask ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), dialog_text_arg(args, "okButtonLabel", ask ? "Yes" : "Ok").c_str(),
                        ask ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  // Must name the id of the affirmative button added just before, or Enter would have no button to
  // trigger.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), ask ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  return dialog;
}

// Each entry becomes one filter: {"name": "Compose", "extensions": ["yml", "yaml"]} gives
// "Compose" with the patterns *.yml and *.yaml. Entries that are no objects and extensions that
// are no strings are skipped.
void add_file_filters(GtkFileChooser* chooser, const json& filters) {
  if (!filters.is_array()) return;
  for (const json& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, dialog_text_arg(f, "name").c_str());
    for (const json& ext : f.value("extensions", json::array())) {
      if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

GtkWidget* file_dialog(GtkWindow* parent, std::string_view command, const json& args, bool multiple) {
  const bool save = command == "save";
  // A save always names a file, so the directory flag is ignored for it.
  const bool directory = !save && dialog_flag_arg(args, "directory");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(dialog_text_arg(args, "title", save ? "Save" : "Open").c_str(), parent,
                                                  action, "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_file_filters(chooser, args.value("filters", json::array()));
  const std::string start = dialog_text_arg(args, "defaultPath");
  if (!start.empty()) {
    // An existing folder is simply opened. For a save, "/home/u/out.tar" is split into the folder
    // /home/u and the proposed name out.tar, and the name is kept even if the folder does not
    // exist. For an open, the path is taken as the file to preselect.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (save) {
      gchar* folder = g_path_get_dirname(start.c_str());
      gchar* name = g_path_get_basename(start.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  return dialog;
}

}  // namespace

void answer_dialog_call(ShellModuleHost& host, std::string_view command, const json& args,
                        const std::shared_ptr<ViewState>& from, BridgeReply& reply) {
  const bool file = command == "open" || command == "save";
  if (!file && command != "message" && command != "ask" && command != "confirm") module_command_missing("dialog", command);
  GtkWindow* parent = GTK_WINDOW(module_window(host, json::object(), from));
  const bool multiple = command == "open" && dialog_flag_arg(args, "multiple");
  GtkWidget* dialog = file ? file_dialog(parent, command, args, multiple) : message_dialog(parent, command, args);
  // Modal only keeps input from the program's other windows; the loop runs on and this function
  // returns with the dialog still open.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* pending = new PendingDialog{std::move(reply), std::string(command), multiple};
  // Released with the dialog, also when its window takes it along unanswered.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), pending,
                        +[](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); }, GConnectFlags{});
  gtk_widget_show_all(dialog);
}

}  // namespace tidewharf::gui::shell::gtk
