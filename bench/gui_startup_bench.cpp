// The bare WebKitGTK window bench/gui_startup.sh compares the desktop
// program with: one window of the main window's size whose view loads the
// same embedded page through the same scheme, with the same bridge script,
// and nothing else (no daemon, no endpoint, no state). The page's console
// goes to standard output, as in the program's test runs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "gui/assets/asset_provider.hpp"
#include "gui/assets/frontend_assets.hpp"
#include "gui/shell/gtk/gtk_shell.hpp"
#include "gui/shell/gtk/web_view.hpp"

namespace gtk = tidewharf::gui::shell::gtk;

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const auto assets = tidewharf::gui::assets::embedded_asset_provider(tidewharf::gui::assets::frontend_assets());
  gtk::register_app_scheme(assets.get());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  auto view = gtk::create_web_view(gtk::WebViewSpec{"main", false, true},
                                   [](const std::shared_ptr<gtk::ViewState>&, std::string, gtk::BridgeReply reply) {
                                     reply.reject(nlohmann::json("no commands in the bare window").dump());
                                   });
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view->view, (std::string(gtk::kAppOrigin) + "index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  view->closed();
  return 0;
}
