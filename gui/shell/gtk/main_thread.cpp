#include "gui/shell/gtk/main_thread.hpp"

#include <glib.h>

#include <utility>

namespace tidewharf::gui::shell::gtk {

void on_main_thread(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tidewharf::gui::shell::gtk
