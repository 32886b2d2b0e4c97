#include "gui/shell/gtk/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cctype>
#include <exception>
#include <system_error>
#include <utility>

#include "gui/shell/gtk/main_thread.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

// What the items of a menu report to: the handler of the icon the menu is
// on, set when the menu is put there. Touched on the GTK thread only.
using MenuTarget = std::function<void(std::string_view id)>;

// A handler the program gave the shell; what it throws must not cross the
// toolkit's C frames.
template <class F>
void run_handler(const char* what, F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    platform::module_logger("tidewharf_lib")->error("tray {} handler failed: {}", what, e.what());
  }
}

void release_on_gtk_thread(gpointer object) {
  on_main_thread([object] { g_object_unref(object); });
}

class GtkTrayItem final : public TrayMenuItem {
 public:
  explicit GtkTrayItem(GtkWidget* item) : item_(GTK_WIDGET(g_object_ref(item))) {}
  ~GtkTrayItem() override { release_on_gtk_thread(item_); }
  GtkTrayItem(const GtkTrayItem&) = delete;
  GtkTrayItem& operator=(const GtkTrayItem&) = delete;
  void set_text(std::string_view text) override {
    const std::string label(text);
    on_main_thread_wait([&] { gtk_menu_item_set_label(GTK_MENU_ITEM(item_), label.c_str()); });
  }

 private:
  GtkWidget* item_;
};

class GtkTrayMenu final : public TrayMenu {
 public:
  GtkTrayMenu() {
    on_main_thread_wait([this] { menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new())); });
  }
  ~GtkTrayMenu() override { release_on_gtk_thread(menu_); }
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  std::shared_ptr<TrayMenuItem> append_item(std::string_view id, std::string_view text, bool enabled) override {
    const std::string label(text);
    const std::string key(id);
    std::shared_ptr<TrayMenuItem> out;
    on_main_thread_wait([&] {
      GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
      gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
      g_object_set_data_full(G_OBJECT(item), "tidewharf-id", g_strdup(key.c_str()), g_free);
      g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                              const auto& target = *static_cast<std::shared_ptr<MenuTarget>*>(data);
                              const char* chosen =
                                  static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "tidewharf-id"));
                              if (*target) run_handler("menu", [&] { (*target)(chosen); });
                            }),
                            new std::shared_ptr<MenuTarget>(target_),
                            +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<MenuTarget>*>(data); },
                            GConnectFlags{});
      gtk_widget_show(item);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
      out = std::make_shared<GtkTrayItem>(item);
    });
    return out;
  }

  void append_separator() override {
    on_main_thread_wait([&] {
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_widget_show(separator);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
    });
  }

  // On the GTK thread.
  GtkMenu* attach(MenuTarget target) {
    *target_ = std::move(target);
    return GTK_MENU(menu_);
  }

 private:
  GtkWidget* menu_ = nullptr;
  std::shared_ptr<MenuTarget> target_ = std::make_shared<MenuTarget>();
};

// The indicator's object path, as the indicator library names it.
std::string item_path(std::string_view id) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (const char c : id) path += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return path;
}

// Watches the session bus for the host's secondary activation of one
// indicator, which the indicator library answers without telling anyone.
// Runs on the bus's worker thread.
struct ActivationWatch {
  std::string path;
  std::function<void()> on_activate;

  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    const auto* watch = static_cast<ActivationWatch*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    const char* path = g_dbus_message_get_path(message);
    if (interface == nullptr || member == nullptr || path == nullptr) return message;
    if (std::string_view(interface) != "org.kde.StatusNotifierItem" || watch->path != path) return message;
    const std::string_view name(member);
    if (name == "SecondaryActivate" || name == "XAyatanaSecondaryActivate") {
      on_main_thread([handler = watch->on_activate] { run_handler("click", handler); });
    }
    return message;
  }
};

class GtkTrayIcon final : public TrayIcon {
 public:
  // On the GTK thread.
  GtkTrayIcon(const TraySpec& spec, const std::filesystem::path& picture) {
    on_menu_event_ = spec.on_menu_event;
    // The picture goes by its full path rather than by a name in an added
    // theme folder: the indicator's fallback to the X tray reads past the
    // end of the theme's search path when it is given such a folder.
    indicator_ = app_indicator_new(spec.id.c_str(), picture.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // The title is what indicator hosts show on hovering; a template image
    // has no meaning here.
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      // Without a session bus the indicator falls back to the X tray, where
      // no secondary activation comes.
      platform::module_logger("tidewharf_lib")->warn("tray: no session bus: {}", error->message);
      g_error_free(error);
      return;
    }
    if (spec.on_left_click) {
      filter_ = g_dbus_connection_add_filter(bus_, &ActivationWatch::filter,
                                             new ActivationWatch{item_path(spec.id), spec.on_left_click},
                                             +[](gpointer data) { delete static_cast<ActivationWatch*>(data); });
    }
  }
  ~GtkTrayIcon() override {
    if (bus_ != nullptr) {
      if (filter_ != 0) g_dbus_connection_remove_filter(bus_, filter_);
      g_object_unref(bus_);
    }
    release_on_gtk_thread(indicator_);
  }
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  void set_menu(std::shared_ptr<TrayMenu> menu) override {
    auto gtk_menu = std::dynamic_pointer_cast<GtkTrayMenu>(menu);
    if (!gtk_menu) throw ShellError("the tray's menu was not made by this shell");
    on_main_thread_wait([&] {
      app_indicator_set_menu(indicator_, gtk_menu->attach(on_menu_event_));
      menu_ = std::move(gtk_menu);
    });
  }

 private:
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  std::function<void(std::string_view)> on_menu_event_;
  std::shared_ptr<GtkTrayMenu> menu_;  // GTK thread only
};

// The picture as a PNG file the indicator host can load.
void write_picture(const TrayImage& image, const std::filesystem::path& file) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    throw ShellError("the tray icon has no pixels");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    const std::string why = error->message;
    g_error_free(error);
    throw ShellError("cannot write the tray icon: " + why);
  }
}

}  // namespace

IndicatorTrays::~IndicatorTrays() {
  if (folder_.empty()) return;
  std::error_code ignored;
  // Only this run's pictures are in it; a leftover folder in the temporary
  // area is harmless.
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path IndicatorTrays::icon_folder() {
  if (!folder_.empty()) return folder_;
  GError* error = nullptr;
  gchar* made = g_dir_make_tmp("tidewharf-tray-XXXXXX", &error);
  if (made == nullptr) {
    const std::string why = error->message;
    g_error_free(error);
    throw ShellError("cannot make a folder for the tray icon: " + why);
  }
  folder_ = made;
  g_free(made);
  return folder_;
}

std::shared_ptr<TrayMenu> IndicatorTrays::new_menu() { return std::make_shared<GtkTrayMenu>(); }

std::shared_ptr<TrayIcon> IndicatorTrays::create(TraySpec spec) {
  std::lock_guard lock(mutex_);
  if (icons_.count(spec.id) != 0) throw ShellError("a tray icon \"" + spec.id + "\" exists already");
  if (!spec.menu) throw ShellError("a tray icon needs a menu");
  std::string file_name = "tidewharf-" + spec.id;
  for (char& c : file_name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  const std::filesystem::path picture = icon_folder() / (file_name + ".png");
  std::shared_ptr<GtkTrayIcon> icon;
  on_main_thread_wait([&] {
    write_picture(spec.icon, picture);
    icon = std::make_shared<GtkTrayIcon>(spec, picture);
  });
  icon->set_menu(spec.menu);
  icons_[spec.id] = icon;
  return icon;
}

std::shared_ptr<TrayIcon> IndicatorTrays::find(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

}  // namespace tidewharf::gui::shell::gtk
