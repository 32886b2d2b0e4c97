/*
 * Hands a closure to the thread that runs GLib's default main context, either without waiting or
 * with a bounded wait that brings its completion or exception back through a promise.
 */
#include "gui/shell/gtk/main_thread.hpp"

#include <glib.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "gui/shell/window.hpp"

namespace tidewharf::gui::shell::gtk {

void on_main_thread(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  // When the caller already owns the context, the work runs before this returns; the destroy
  // notify frees the heap copy after its single run.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void on_main_thread_wait(const std::function<void()>& work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  // Shared with the queued work, which may run after this wait has given up.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  // The closure is copied because the caller's reference may be gone when a late run happens;
  // anything it captures by reference must last as long.
  on_main_thread([work, done] {
    try {
      work();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    throw ShellError("the window thread did not answer");
  }
  result.get();
}

}  // namespace tidewharf::gui::shell::gtk
