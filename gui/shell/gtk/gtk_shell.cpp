#include "gui/shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "gui/commands/main_window.hpp"
#include "gui/lifecycle/startup.hpp"
#include "gui/shell/gtk/main_thread.hpp"
#include "gui/shell/gtk/web_view.hpp"
#include "gui/shell/gtk/x11_shortcuts.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

std::shared_ptr<spdlog::logger> shell_log() { return platform::module_logger("tidewharf_lib"); }

// What a window's size and manners are at creation.
struct WindowSpec {
  const char* label;
  const char* page;
  const char* title;
  int width, height;
  int min_width, min_height;  // 0: none
  bool visible, resizable, transparent, keep_above, in_taskbar, centred;
};

constexpr WindowSpec kMainWindow{"main", "index.html", "Tidewharf", 1200, 800, 640, 480,
                                 true, true, false, false, true, false};
constexpr WindowSpec kSpotlightWindow{"spotlight", "index.html?spotlight=true", "Command Palette", 640, 400, 0, 0,
                                      false, false, true, true, false, true};

class GtkWindowEvent : public WindowEvent {
 public:
  GtkWindowEvent(GtkWidget* window, std::string label) : window_(window), label_(std::move(label)) {}
  bool is_close_request() const override { return true; }
  std::string_view window_label() const override { return label_; }
  void prevent_close() override { prevented_ = true; }
  bool hide_window() override {
    gtk_widget_hide(window_);
    return true;
  }
  bool prevented() const { return prevented_; }

 private:
  GtkWidget* window_;
  std::string label_;
  bool prevented_ = false;
};

std::filesystem::path own_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace

struct GtkShell::Impl {
  GtkShell& self;
  ShellOptions options;
  std::filesystem::path data_dir;
  std::filesystem::path resources;
  GtkApplication* app = nullptr;
  ShellHooks hooks;
  bool set_up = false;
  int exit_code = 0;
  // Touched on the GTK thread only.
  std::map<std::string, std::shared_ptr<ViewState>> views;
  std::unique_ptr<X11Shortcuts> shortcuts;
  std::string spotlight_shortcut;  // X11 form; empty: none registered

  void evaluate(const std::string& label, const std::string& script) {
    const auto it = views.find(label);
    if (it != views.end()) it->second->evaluate(script);
  }

  void exit_request(std::optional<int> code) {
    PlainExitRequest request(code);
    if (hooks.exit_requested && !hooks.exit_requested(request)) return;
    if (request.prevented() && code != kRestartExitCode) return;
    exit_code = code.value_or(0);
    g_application_quit(G_APPLICATION(app));
  }

  GtkWidget* create_window(const WindowSpec& spec) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), spec.title);
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    if (spec.min_width > 0) {
      GdkGeometry hints{};
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.keep_above);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), !spec.in_taskbar);
    if (spec.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
    }
    auto view = create_web_view(WebViewSpec{spec.label, spec.transparent, options.console_to_stdout},
                                [this](const std::shared_ptr<ViewState>& from, std::string json_text, BridgeReply reply) {
                                  deliver(from, std::move(json_text), std::move(reply));
                                });
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->view));
    views[spec.label] = view;
    g_object_set_data(G_OBJECT(window), "tidewharf-label", const_cast<char*>(spec.label));
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       GtkWindowEvent event(w, static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tidewharf-label")));
                       commands::handle_main_window_event(event);
                       return event.prevented() ? TRUE : FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                       auto* impl = static_cast<Impl*>(data);
                       const std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tidewharf-label"));
                       const auto it = impl->views.find(label);
                       if (it != impl->views.end()) {
                         it->second->closed();
                         impl->views.erase(it);
                       }
                       // Without a tray nothing could bring the program back.
                       if (label == "main" && !commands::tray_ready.load()) impl->exit_request(0);
                     }),
                     this);
    webkit_web_view_load_uri(view->view, (std::string(kAppOrigin) + spec.page).c_str());
    gtk_widget_show_all(GTK_WIDGET(view->view));
    if (spec.visible) gtk_widget_show_all(window);
    return window;
  }

  void deliver(const std::shared_ptr<ViewState>& from, std::string json_text, BridgeReply reply) {
    nlohmann::json call = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      reply.reject(nlohmann::json("the call is not a command").dump());
      return;
    }
    nlohmann::json args = call.value("args", nlohmann::json::object());
    const std::string name = call["cmd"].get<std::string>();
    if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
      answer_emit(name, args, std::move(reply));
      return;
    }
    commands::Invocation invocation(name, std::move(args), from->label, bridge_invocation_shell(from, std::move(reply)));
    hooks.invoke(std::move(invocation));
  }

  void answer_emit(const std::string& name, const nlohmann::json& args, BridgeReply reply) {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      reply.reject(nlohmann::json("invalid args `event` for command `emit`").dump());
      return;
    }
    const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (name == "plugin:event|emit_to" && args.contains("target") && args["target"].is_string()) {
      self.emit_to(args["target"].get<std::string>(), args["event"].get<std::string>(), payload);
    } else {
      self.emit_all(args["event"].get<std::string>(), payload);
    }
    reply.resolve("null");
  }

  void on_second_instance(std::vector<std::string> args, std::string cwd) {
    nlohmann::json links = nlohmann::json::array();
    for (const auto& a : args) {
      if (a.rfind("tidewharf:", 0) == 0) links.push_back(a);
    }
    if (!links.empty()) self.emit_all("deep-link://new-url", links.dump());
    if (!bring_main_forward()) shell_log()->warn("single-instance: main window not found");
    self.emit_all("single-instance", nlohmann::json{{"args", args}, {"cwd", cwd}}.dump());
  }

  GtkWidget* window_of(const std::string& label) {
    const auto it = views.find(label);
    return it == views.end() ? nullptr : gtk_widget_get_toplevel(GTK_WIDGET(it->second->view));
  }

  // The palette by its shortcut: visibility decides, not focus.
  void toggle_spotlight() {
    GtkWidget* window = window_of("spotlight");
    if (window == nullptr) return;
    if (gtk_widget_get_visible(window)) {
      gtk_widget_hide(window);
      return;
    }
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }

  void register_spotlight_shortcut() {
    shortcuts = std::make_unique<X11Shortcuts>([this] { toggle_spotlight(); });
    const std::string text = data_dir.empty() ? std::string(lifecycle::kDefaultSpotlightShortcut)
                                              : lifecycle::read_spotlight_shortcut(data_dir / "persist.json");
    std::string accelerator;
    try {
      accelerator = shortcut::parse_accelerator(text);
    } catch (const shortcut::ShortcutError&) {
      // A text the settings got wrong falls back to the default keys, as the
      // settings page shows them.
      accelerator = shortcut::parse_accelerator(lifecycle::kDefaultSpotlightShortcut);
    }
    try {
      shortcuts->register_keys(accelerator);
      spotlight_shortcut = accelerator;
    } catch (const shortcut::ShortcutError& e) {
      shell_log()->warn("Failed to register spotlight shortcut: {}", e.what());
    }
  }

  bool bring_main_forward() {
    const auto it = views.find("main");
    if (it == views.end()) return false;
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(it->second->view));
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    return true;
  }

  int command_line(GApplicationCommandLine* line) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (set_up) {
      on_second_instance(std::move(args), cwd ? cwd : "");
      return 0;
    }
    set_up = true;
    register_app_scheme(options.assets);
    create_window(kMainWindow);
    try {
      if (hooks.setup) hooks.setup();
    } catch (const std::exception& e) {
      shell_log()->error("the application could not be set up: {}", e.what());
      exit_code = 1;
      g_application_quit(G_APPLICATION(app));
      return 1;
    }
    create_window(kSpotlightWindow);
    register_spotlight_shortcut();
    return 0;
  }
};

GtkShell::GtkShell(ShellOptions options) : impl_(new Impl{*this, std::move(options), {}, {}}) {
  impl_->data_dir = impl_->options.data_dir;
  impl_->resources = own_folder();
}

GtkShell::~GtkShell() {
  if (impl_->app) g_object_unref(impl_->app);
}

std::filesystem::path GtkShell::app_data_dir() const {
  if (impl_->data_dir.empty()) throw ShellPathError("unknown path");
  return impl_->data_dir;
}

std::filesystem::path GtkShell::resource_dir() const {
  if (impl_->resources.empty()) throw ShellPathError("unknown path");
  return impl_->resources;
}

void GtkShell::emit_all(std::string_view event, std::string_view json_payload) {
  std::string script = event_script(event, json_payload);
  on_main_thread([impl = impl_.get(), script = std::move(script)] {
    for (auto& [label, view] : impl->views) view->evaluate(script);
  });
}

void GtkShell::emit_to(std::string_view window, std::string_view event, std::string_view json_payload) {
  std::string script = event_script(event, json_payload);
  on_main_thread([impl = impl_.get(), label = std::string(window), script = std::move(script)] {
    impl->evaluate(label, script);
  });
}

void GtkShell::request_exit(int code) {
  on_main_thread([impl = impl_.get(), code] { impl->exit_request(code); });
}

int GtkShell::run(int argc, char** argv, ShellHooks hooks) {
  impl_->hooks = std::move(hooks);
  impl_->app = gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(impl_->app, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer data) -> int {
                     return static_cast<Impl*>(data)->command_line(line);
                   }),
                   impl_.get());
  const int status = g_application_run(G_APPLICATION(impl_->app), argc, argv);
  // The loop is left; the windows' views answer nothing from here on.
  impl_->shortcuts.reset();
  for (auto& [label, view] : impl_->views) view->closed();
  impl_->views.clear();
  return impl_->set_up ? impl_->exit_code : status;
}

}  // namespace tidewharf::gui::shell::gtk
