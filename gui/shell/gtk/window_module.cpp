// The window and web view modules: what the front-end may ask of its
// windows (query them; close, hide, minimise, drag and toggle maximising
// them) and of their views. Sizes and positions are in physical pixels.

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "gui/shell/gtk/shell_modules.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

using nlohmann::json;

// GTK measures in logical pixels, the front-end in physical ones: 800 by 600 at scale 2 becomes
// 1600 by 1200.
json window_size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
json window_point_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

GdkWindowState window_state_of(GtkWidget* w) {
  GdkWindow* gdk = gtk_widget_get_window(w);
  // A window not yet realised has no GdkWindow. It then has no state flags, so the queries built
  // on them answer false.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

json monitor_json(GdkMonitor* monitor) {
  // GDK may know no primary monitor, for one; the front-end then gets a JSON null in place of an
  // object.
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", window_size_json(area.width, area.height, scale)},
          {"position", window_point_json(area.x, area.y, scale)},
          {"workArea", {{"position", window_point_json(work.x, work.y, scale)},
                        {"size", window_size_json(work.width, work.height, scale)}}},
          {"scaleFactor", scale}};
}

json all_monitors_json(GdkDisplay* display) {
  // Made an array up front so that a display without monitors gives [] and not null.
  json monitors = json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return monitors;
}

// Gives the position in logical pixels relative to the screen, so callers that report it must
// scale it. On false, x and y are left as they were.
bool pointer_position(GtkWidget* w, int& x, int& y) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return true;
}

void begin_window_drag(GtkWidget* w) {
  int x = 0;
  int y = 0;
  if (!pointer_position(w, x, y)) throw ShellModuleError("no pointer to drag with");
  // Button 1 is named as the one being held, and the current time stands in for an event's
  // timestamp, since the request comes from the page and not from a GTK event.
  gtk_window_begin_move_drag(GTK_WINDOW(w), 1, x, y, GDK_CURRENT_TIME);
}

void toggle_window_maximized(GtkWidget* w) {
  if (gtk_window_is_maximized(GTK_WINDOW(w))) {
    gtk_window_unmaximize(GTK_WINDOW(w));
  } else {
    gtk_window_maximize(GTK_WINDOW(w));
  }
}

// The answer of a query command, or null when `command` is no query.
std::optional<json> window_query(std::string_view command, GtkWidget* w) {
  // The values below are read once for the branches that share them. Before the window is realised
  // gdk is null, and the branches that use it answer with zeros or a JSON null.
  GtkWindow* window = GTK_WINDOW(w);
  const int scale = gtk_widget_get_scale_factor(w);
  const GdkWindowState state = window_state_of(w);
  GdkWindow* gdk = gtk_widget_get_window(w);
  // GTK's gboolean is an int; comparing it with FALSE gives a bool, so the front-end reads true
  // and not 1.
  if (command == "is_visible") return gtk_widget_get_visible(w) != FALSE;
  if (command == "is_maximized") return gtk_window_is_maximized(window) != FALSE;
  if (command == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (command == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (command == "is_focused") return gtk_window_is_active(window) != FALSE;
  if (command == "is_decorated") return gtk_window_get_decorated(window) != FALSE;
  // GTK has one flag for both, so a window of fixed size also counts as not maximizable.
  if (command == "is_resizable" || command == "is_maximizable") return gtk_window_get_resizable(window) != FALSE;
  if (command == "is_minimizable") return true;
  if (command == "is_closable") return gtk_window_get_deletable(window) != FALSE;
  if (command == "is_enabled") return gtk_widget_is_sensitive(w) != FALSE;
  if (command == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return json(title ? title : "");
  }
  if (command == "scale_factor") return scale;
  if (command == "inner_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return window_size_json(width, height, scale);
  }
  if (command == "outer_size" || command == "outer_position") {
    // Stays all zero when there is no GdkWindow to ask.
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return command == "outer_size" ? window_size_json(frame.width, frame.height, scale)
                                   : window_point_json(frame.x, frame.y, scale);
  }
  if (command == "inner_position") {
    int x = 0;
    int y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return window_point_json(x, y, scale);
  }
  if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_for_screen(gtk_widget_get_screen(w)), "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    // Follows the application's dark preference alone, not the name of the theme in use.
    return json(dark ? "dark" : "light");
  }
  if (command == "current_monitor") {
    return gdk ? monitor_json(gdk_display_get_monitor_at_window(gtk_widget_get_display(w), gdk)) : json(nullptr);
  }
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(w)));
  if (command == "available_monitors") return all_monitors_json(gtk_widget_get_display(w));
  if (command == "cursor_position") {
    int x = 0;
    int y = 0;
    if (!pointer_position(w, x, y)) throw ShellModuleError("no pointer");
    return window_point_json(x, y, scale);
  }
  // Names of mobile and multi-scene shells; a desktop window has none.
  if (command == "activity_name" || command == "scene_identifier") return json(nullptr);
  // No value, as opposed to the JSON null above, which is an answer: the caller goes on to try the
  // command as an action.
  return std::nullopt;
}

}  // namespace

// Tries the command in stages: the label list, which needs no window, then monitor_from_point,
// then the queries, then the actions. A command that succeeds resolves the reply once; an
// exception on the way leaves it unanswered for the caller.
void answer_window_call(ShellModuleHost& host, std::string_view command, const json& args,
                        const std::shared_ptr<ViewState>& from, BridgeReply& reply) {
  if (command == "get_all_windows") {
    reply.resolve(json(host.window_labels()).dump());
    return;
  }
  GtkWidget* w = module_window(host, args, from);
  if (command == "monitor_from_point") {
    // A missing coordinate counts as 0.
    const double x = args.value("x", 0.0);
    const double y = args.value("y", 0.0);
    const int scale = gtk_widget_get_scale_factor(w);
    // The point comes in physical pixels and GDK wants logical ones. The fraction is cut off
    // before the integer division, so 3001.7 at scale 2 becomes 3001 and then 1500.
    reply.resolve(monitor_json(gdk_display_get_monitor_at_point(gtk_widget_get_display(w), static_cast<int>(x) / scale,
                                                                static_cast<int>(y) / scale))
                      .dump());
    return;
  }
  // This tests whether there is an answer, not what it is, so a JSON null is still sent, as the
  // text "null".
  if (std::optional<json> answer = window_query(command, w)) {
    reply.resolve(answer->dump());
    return;
  }
  if (command == "close") {
    // As the window's own close button: the close rule of the window runs.
    gtk_window_close(GTK_WINDOW(w));
  } else if (command == "hide") {
    gtk_widget_hide(w);
  } else if (command == "minimize") {
    gtk_window_iconify(GTK_WINDOW(w));
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    toggle_window_maximized(w);
  } else if (command == "start_dragging") {
    begin_window_drag(w);
  } else {
    module_command_missing("window", command);
  }
  // Actions have no result, but the page still waits for an answer. After "close" the window is
  // still there at this point, as GTK sends the close request later from its main loop.
  reply.resolve("null");
}

void answer_webview_call(ShellModuleHost& host, std::string_view command, const json& args,
                         const std::shared_ptr<ViewState>& from, BridgeReply& reply) {
  if (command == "get_all_webviews") {
    json views = json::array();
    // Each window has one view, which goes by the window's label: a window "main" gives
    // {"label":"main","windowLabel":"main"}.
    for (const std::string& label : host.window_labels()) views.push_back({{"label", label}, {"windowLabel", label}});
    reply.resolve(views.dump());
    return;
  }
  GtkWidget* w = module_window(host, args, from);
  // The view is its window's one child.
  GtkWidget* widget = gtk_bin_get_child(GTK_BIN(w));
  // An empty window gives a null child, and a child of another type would make the WebKit calls
  // below invalid.
  if (widget == nullptr || !WEBKIT_IS_WEB_VIEW(widget)) throw ShellModuleError("webview not found");
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "webview_size") {
    reply.resolve(window_size_json(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), scale).dump());
  } else if (command == "webview_position") {
    int x = 0;
    int y = 0;
    // Maps the view's top left corner into the window's coordinates: a view 30 logical pixels down
    // at scale 2 is reported with y 60.
    gtk_widget_translate_coordinates(widget, w, 0, 0, &x, &y);
    reply.resolve(window_point_json(x, y, scale).dump());
  } else if (command == "internal_toggle_devtools") {
    WebKitWebView* web = WEBKIT_WEB_VIEW(widget);
    // create_web_view leaves this setting off, and the inspector needs it, so it is turned on
    // before the inspector is used. It stays on after the inspector is closed.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(web), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(web);
    // An inspector in a window of its own is not attached but does have a web view, so both tests
    // are needed to tell that it is open.
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    reply.resolve("null");
  } else {
    module_command_missing("webview", command);
  }
}

}  // namespace tidewharf::gui::shell::gtk
