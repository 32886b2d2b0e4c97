/*
 * Runs the desktop program as a GtkApplication. The first command line sets it up through the
 * hooks; later ones, forwarded from further launches, only bring the main window forward and
 * announce their arguments. Windows are found by label through one map of views, and the public
 * methods for windows, events and shortcuts hop to the GTK thread to reach it, waiting where the
 * caller needs the outcome. Calls from pages arrive in deliver, which parts them between shell
 * modules and commands. Exits pass through exit_request, and run tears the views down once the
 * loop has ended.
 */
#include "gui/shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "gui/commands/main_window.hpp"
#include "gui/shell/gtk/automation.hpp"
#include "gui/shell/gtk/main_thread.hpp"
#include "gui/shell/gtk/shell_modules.hpp"
#include "gui/shell/gtk/tray_indicator.hpp"
#include "gui/shell/gtk/web_view.hpp"
#include "gui/shell/gtk/x11_shortcuts.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

std::shared_ptr<spdlog::logger> shell_log() { return platform::module_logger("tidewharf_lib"); }

// Stands for one close attempt and lives on the stack of the delete-event handler, which turns the
// recorded refusal into the signal's return value.
class GtkWindowEvent : public WindowEvent {
 public:
  GtkWindowEvent(GtkWidget* window, std::string label) : window_(window), label_(std::move(label)) {}
  bool is_close_request() const override { return true; }
  // The view points into this object, so it must not be kept beyond the event.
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

// A window reached by its label, so a window closed meanwhile is an error of
// the operation rather than a dangling widget.
class GtkAppWindow final : public AppWindow {
 public:
  // Keeps a plain pointer to the shell's state, so the shell must outlive the window objects it
  // hands out.
  GtkAppWindow(GtkShell::Impl* impl, std::string label) : impl_(impl), label_(std::move(label)) {}
  std::string label() const override { return label_; }
  void show() override {
    on_widget([](GtkWidget* w) {
      gtk_widget_show_all(w);
      gtk_window_present(GTK_WINDOW(w));
    });
  }
  void hide() override { on_widget([](GtkWidget* w) { gtk_widget_hide(w); }); }
  void unminimize() override { on_widget([](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); }); }
  void set_focus() override { on_widget([](GtkWidget* w) { gtk_window_present(GTK_WINDOW(w)); }); }
  // Like the other operations it throws for a window that is gone, rather than answering false.
  bool is_visible() override {
    bool visible = false;
    on_widget([&visible](GtkWidget* w) { visible = gtk_widget_get_visible(w) != FALSE; });
    return visible;
  }
  void start_dragging() override;

 private:
  void on_widget(const std::function<void(GtkWidget*)>& work);
  GtkShell::Impl* impl_;
  std::string label_;
};

// The X11 grabs live on the GTK thread; callers of the registry may be
// anywhere.
class MarshalledShortcuts final : public shortcut::ShortcutRegistry {
 public:
  explicit MarshalledShortcuts(X11Shortcuts& keys) : keys_(keys) {}
  void register_keys(const std::string& accelerator) override {
    // Capturing the caller's string by reference works only because the call waits for the GTK
    // thread.
    on_main_thread_wait([&] { keys_.register_keys(accelerator); });
  }
  void unregister_keys(const std::string& accelerator) override {
    on_main_thread_wait([&] { keys_.unregister_keys(accelerator); });
  }

 private:
  X11Shortcuts& keys_;
};

// Follows the link to the running executable, so the result does not depend on the working
// directory or argv[0]. An empty path stands for failure and becomes a ShellPathError when
// resource_dir is asked.
std::filesystem::path own_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace

// The shell's state and its GTK signal handlers, and also the host through which the shell modules
// look up views and send events.
struct GtkShell::Impl final : ShellModuleHost {
  Impl(GtkShell& shell, ShellOptions opts) : self(shell), options(std::move(opts)) {}
  GtkShell& self;
  ShellOptions options;
  std::filesystem::path data_dir;
  std::filesystem::path resources;
  GtkApplication* app = nullptr;
  ShellHooks hooks;
  // Tells the first command line from later ones, and tells run whether this process was the one
  // that hosted the program.
  bool set_up = false;
  int exit_code = 0;
  // Touched on the GTK thread only.
  std::map<std::string, std::shared_ptr<ViewState>> views;
  std::unique_ptr<X11Shortcuts> shortcuts;
  // Refers to the object in `shortcuts`, hence declared after it, so that it is destroyed first.
  std::unique_ptr<MarshalledShortcuts> shortcut_registry;
  std::function<void(ShortcutState)> shortcut_handler;
  // Handlers by event name, each list in the order of registration.
  std::map<std::string, std::vector<std::function<void(std::string_view)>>> listeners;
  IndicatorTrays trays;

  // The hook can stop an exit in two ways: by returning false, which ends the matter at once, or
  // by calling prevent_exit, which the restart code overrides. A plain close without a code that
  // nobody stops leaves exit code 0.
  void exit_request(std::optional<int> code) {
    PlainExitRequest request(code);
    if (hooks.exit_requested && !hooks.exit_requested(request)) return;
    if (request.prevented() && code != kRestartExitCode) return;
    exit_code = code.value_or(0);
    // Only makes the loop end; run picks up `exit_code` afterwards, so it has to be set before
    // this.
    g_application_quit(G_APPLICATION(app));
  }

  // Runs on the GTK thread. The label is the key of the map and must be unique, so a duplicate is
  // refused before any widget exists.
  GtkWidget* create_window(const WindowSpec& spec) {
    if (views.count(spec.label) != 0) throw ShellError("a window labelled \"" + spec.label + "\" exists already");
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    // The minimum height takes effect only together with a positive minimum width.
    if (spec.min_width > 0) {
      GdkGeometry hints{};
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), !spec.in_taskbar);
    if (spec.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      // The visual has to be chosen before the window is realized, so this comes well ahead of
      // showing it. A screen without an RGBA visual leaves the default one in place.
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
    }
    // Every window shows a page of the one local origin: later windows
    // join the main window's web process (or the first window's).
    const auto main = views.find("main");
    WebKitWebView* related =
        main != views.end() ? main->second->view : views.empty() ? nullptr : views.begin()->second->view;
    auto view = create_web_view(WebViewSpec{spec.label, spec.transparent, options.console_to_stdout,
                                            options.automation && spec.label == "main", related},
                                [this](const std::shared_ptr<ViewState>& from, std::string json_text, BridgeReply reply) {
                                  deliver(from, std::move(json_text), std::move(reply));
                                });
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->view));
    // Entered before the page is loaded, so that events and lookups by label reach the view from
    // the page's first call on.
    views[spec.label] = view;
    if (webkit_web_view_is_controlled_by_automation(view->view)) {
      // The driving session owns the program (test-only switch): its end is
      // an exit request, tray or not.
      g_signal_connect(view->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         static_cast<Impl*>(data)->exit_request(0);
                       }),
                       this);
    }
    // The window owns this copy of its label and frees it at finalization, so the two handlers
    // below can still read it, even during "destroy".
    g_object_set_data_full(G_OBJECT(window), "tidewharf-label", g_strdup(spec.label.c_str()), g_free);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       GtkWindowEvent event(w, static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tidewharf-label")));
                       commands::handle_main_window_event(event);
                       // TRUE keeps the window; FALSE lets GTK go on to destroy it, which leads to
                       // the handler below.
                       return event.prevented() ? TRUE : FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                       auto* impl = static_cast<Impl*>(data);
                       const std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tidewharf-label"));
                       const auto it = impl->views.find(label);
                       if (it != impl->views.end()) {
                         // Told first, because others may still hold the shared view after it has
                         // left the map.
                         it->second->closed();
                         impl->views.erase(it);
                       }
                       // Without a tray nothing could bring the program back.
                       if (label == "main" && !commands::tray_ready.load()) impl->exit_request(0);
                     }),
                     this);
    webkit_web_view_load_uri(view->view, (std::string(kAppOrigin) + spec.page).c_str());
    // The view is shown even when the window stays hidden: bring_main_forward shows only the
    // window itself and would otherwise present an empty one.
    gtk_widget_show_all(GTK_WIDGET(view->view));
    if (spec.visible) gtk_widget_show_all(window);
    return window;
  }

  // Takes one JSON text from a page, {"cmd": name, "args": {...}}, and sees that the reply is
  // handed on or rejected. Parsing without exceptions yields a non-object for broken text, so that
  // case shares the rejection of a call without a string "cmd".
  void deliver(const std::shared_ptr<ViewState>& from, std::string json_text, BridgeReply reply) {
    nlohmann::json call = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      reply.reject(nlohmann::json("the call is not a command").dump());
      return;
    }
    nlohmann::json args = call.value("args", nlohmann::json::object());
    const std::string name = call["cmd"].get<std::string>();
    if (is_shell_module_call(name)) {
      try {
        // The admit hook is asked here for shell module calls only; commands go to the invoke hook
        // without it. It refuses by throwing.
        if (hooks.admit) hooks.admit(name, from->label);
      } catch (const std::exception& refused) {
        // The page's bridge parses the rejection as JSON, so the text is sent as a quoted JSON
        // string.
        reply.reject(nlohmann::json(std::string(refused.what())).dump());
        return;
      }
      answer_shell_module(*this, name, args, from, std::move(reply));
      return;
    }
    // The reply moves into the invocation, which from here on is the one to answer the page.
    commands::Invocation invocation(name, std::move(args), from->label, bridge_invocation_shell(from, std::move(reply)));
    hooks.invoke(std::move(invocation));
  }

  void on_second_instance(std::vector<std::string> args, std::string cwd) {
    nlohmann::json links = nlohmann::json::array();
    for (const auto& a : args) {
      // Tests for the prefix at position 0: of "tidewharf-gui" and "tidewharf:open", only the
      // second is taken as a link.
      if (a.rfind("tidewharf:", 0) == 0) links.push_back(a);
    }
    if (!links.empty()) announce("deep-link://new-url", links.dump());
    if (!bring_main_forward()) shell_log()->warn("single-instance: main window not found");
    self.emit_all("single-instance", nlohmann::json{{"args", args}, {"cwd", cwd}}.dump());
  }

  std::shared_ptr<ViewState> view_of(const std::string& label) override {
    const auto it = views.find(label);
    return it == views.end() ? nullptr : it->second;
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, view] : views) labels.push_back(label);
    return labels;
  }
  void emit_all(std::string_view event, std::string_view json_payload) override { self.emit_all(event, json_payload); }
  void emit_to(std::string_view label, std::string_view event, std::string_view json_payload) override {
    self.emit_to(label, event, json_payload);
  }

  // Derives the window from its view, so there is no second record of widgets to keep in step with
  // the map.
  GtkWidget* window_of(const std::string& label) {
    const auto it = views.find(label);
    return it == views.end() ? nullptr : gtk_widget_get_toplevel(GTK_WIDGET(it->second->view));
  }

  // An event for the pages and for the program's own listeners of it.
  void announce(const std::string& event, const std::string& payload) {
    // Pages are served through their own subscriptions; the program's handlers are then called
    // directly on this thread.
    self.emit_all(event, payload);
    const auto it = listeners.find(event);
    if (it == listeners.end()) return;
    for (const auto& handler : it->second) handler(payload);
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

  // Runs in the process that owns the application id, both for its own start and for each later
  // launch that GApplication forwards to it.
  int command_line(GApplicationCommandLine* line) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    // Copies the strings, as the array is freed right after.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (set_up) {
      on_second_instance(std::move(args), cwd ? cwd : "");
      return 0;
    }
    // Set before the hook runs, so that a failed setup is still reported through `exit_code` by
    // run.
    set_up = true;
    // The scheme and the automation switch come before the setup hook, since windows made there
    // load their pages from that scheme and the switch must precede the main view.
    register_app_scheme(options.assets);
    if (options.automation) {
      allow_automation([this]() -> WebKitWebView* {
        const auto main = view_of("main");
        return main ? main->view : nullptr;
      });
    }
    try {
      if (hooks.setup) hooks.setup();
    } catch (const std::exception& e) {
      shell_log()->error("the application could not be set up: {}", e.what());
      // Once `set_up` is true, run answers with this field and not with the status returned here.
      exit_code = 1;
      g_application_quit(G_APPLICATION(app));
      return 1;
    }
    return 0;
  }
};

namespace {

// Looks the window up anew for each operation, on the GTK thread, so it cannot vanish between the
// lookup and the work.
void GtkAppWindow::on_widget(const std::function<void(GtkWidget*)>& work) {
  on_main_thread_wait([&] {
    GtkWidget* w = impl_->window_of(label_);
    if (w == nullptr) throw ShellError("the window \"" + label_ + "\" is gone");
    work(w);
  });
}

void GtkAppWindow::start_dragging() {
  on_widget([](GtkWidget* w) {
    GdkDisplay* display = gtk_widget_get_display(w);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) throw ShellError("no pointer to drag with");
    int x = 0;
    int y = 0;
    // Gives the position relative to the screen's root, which is what the move drag expects; the 1
    // below is the primary mouse button.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w), 1, x, y, GDK_CURRENT_TIME);
  });
}

}  // namespace

GtkShell::GtkShell(ShellOptions options) : impl_(new Impl(*this, std::move(options))) {
  // Either folder may be empty at this point; that becomes an error only when it is asked for.
  impl_->data_dir = impl_->options.data_dir;
  impl_->resources = own_folder();
}

GtkShell::~GtkShell() {
  // Null when run was never called.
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
  // Built on the caller's thread, and the queued work owns copies of all it needs, because the
  // string views may be gone by the time it runs.
  std::string script = event_script(event, json_payload);
  on_main_thread([impl = impl_.get(), name = std::string(event), script = std::move(script)] {
    for (auto& [label, view] : impl->views) {
      if (view->listens(name)) view->evaluate(script);
    }
  });
}

void GtkShell::emit_to(std::string_view window, std::string_view event, std::string_view json_payload) {
  std::string script = event_script(event, json_payload);
  on_main_thread([impl = impl_.get(), label = std::string(window), name = std::string(event), script = std::move(script)] {
    // An unknown label, or a page that does not listen to the event, drops it silently.
    const auto it = impl->views.find(label);
    if (it != impl->views.end() && it->second->listens(name)) it->second->evaluate(script);
  });
}

std::shared_ptr<AppWindow> GtkShell::create_window(const WindowSpec& spec) {
  // Waits, so the window exists in the map before its handle is returned.
  on_main_thread_wait([&] { impl_->create_window(spec); });
  return std::make_shared<GtkAppWindow>(impl_.get(), spec.label);
}

std::shared_ptr<AppWindow> GtkShell::get_window(std::string_view label) {
  bool exists = false;
  try {
    on_main_thread_wait([&] { exists = impl_->window_of(std::string(label)) != nullptr; });
  } catch (const ShellError&) {
    // A loop that no longer answers has no windows to offer.
    return nullptr;
  }
  return exists ? std::make_shared<GtkAppWindow>(impl_.get(), std::string(label)) : nullptr;
}

void GtkShell::listen(std::string_view event, std::function<void(std::string_view)> handler) {
  on_main_thread_wait([&] { impl_->listeners[std::string(event)].push_back(std::move(handler)); });
}

shortcut::ShortcutRegistry* GtkShell::global_shortcuts() {
  on_main_thread_wait([&] {
    // The first call sets the grabs up; later calls return the same registry.
    if (impl_->shortcuts) return;
    impl_->shortcuts = std::make_unique<X11Shortcuts>([impl = impl_.get()] {
      // The handler is read at each key press, so one set after the registry was made still
      // counts.
      if (impl->shortcut_handler) impl->shortcut_handler(ShortcutState::pressed);
    });
    impl_->shortcut_registry = std::make_unique<MarshalledShortcuts>(*impl_->shortcuts);
  });
  return impl_->shortcut_registry.get();
}

void GtkShell::set_global_shortcut_handler(std::function<void(ShortcutState)> handler) {
  on_main_thread_wait([&] { impl_->shortcut_handler = std::move(handler); });
}

std::shared_ptr<TrayMenu> GtkShell::new_tray_menu() { return impl_->trays.new_menu(); }

std::shared_ptr<TrayIcon> GtkShell::create_tray(TraySpec spec) { return impl_->trays.create(std::move(spec)); }

std::shared_ptr<TrayIcon> GtkShell::tray_by_id(std::string_view id) { return impl_->trays.find(id); }

void GtkShell::request_exit(int code) {
  on_main_thread([impl = impl_.get(), code] { impl->exit_request(code); });
}

int GtkShell::run(int argc, char** argv, ShellHooks hooks) {
  impl_->hooks = std::move(hooks);
  // This flag makes GApplication pass each launch's arguments to the process already running,
  // where the "command-line" handler receives them.
  impl_->app = gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(impl_->app, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer data) -> int {
                     return static_cast<Impl*>(data)->command_line(line);
                   }),
                   impl_.get());
  const int status = g_application_run(G_APPLICATION(impl_->app), argc, argv);
  // The loop is left; the windows' views answer nothing from here on.
  impl_->shortcut_registry.reset();
  // Follows the registry, which holds a reference to it.
  impl_->shortcuts.reset();
  for (auto& [label, view] : impl_->views) view->closed();
  impl_->views.clear();
  // A launch that only forwarded its arguments never sets `set_up` and returns GApplication's
  // status; the hosting process returns the code recorded by exit_request or by a failed setup.
  return impl_->set_up ? impl_->exit_code : status;
}

}  // namespace tidewharf::gui::shell::gtk
