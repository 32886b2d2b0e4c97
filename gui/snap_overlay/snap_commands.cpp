/*
 * Carries the page's two overlay commands from their arguments to the window work. The wrappers
 * read the arguments and call the functions of the same name with the desktop's host; those look
 * up the native window on the calling thread and hand apply_update or apply_detach to the event
 * loop's thread. Pointer reports travel the other way, from the overlay's callback to an event for
 * the app's windows.
 */
#include "gui/snap_overlay/snap_commands.hpp"

#include <limits>
#include <utility>

#include "gui/commands/args.hpp"

namespace tidewharf::gui::snap_overlay {

namespace {

// Generations are positive 32-bit signed numbers on the page's side; 0 and
// what reads as negative stand for no title bar.
bool usable_generation(std::uint32_t generation) {
  return generation != 0 && generation <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

std::function<void(bool)> hover_reporter(std::shared_ptr<shell::AppHandle> app) {
  // Holds its own share of the handle, which therefore lives as long as an overlay's record keeps
  // this callback.
  return [app = std::move(app)](bool hovered) {
    try {
      app->emit_all(kHoverEvent, hovered ? "true" : "false");
    } catch (const shell::ShellError&) {
      // A missed hover report only leaves the page's button style behind.
    }
  };
}

}  // namespace

SnapOverlayHost* desktop_snap_overlay_host() { return nullptr; }

void update_snap_overlay(SnapOverlayHost* host, const std::shared_ptr<shell::AppHandle>& app,
                         std::string_view window, const SnapOverlayBounds& bounds, std::uint32_t generation) {
  // These checks come before the handle lookup, so an old desktop or an unusable generation
  // returns quietly even when the window is unknown.
  if (host == nullptr || host->build_number() < kFirstSnapLayoutBuild || !usable_generation(generation)) return;
  const NativeWindow parent = host->native_window(window);
  // The values are copied in because the work may run after this call has returned; the host is a
  // bare pointer and must outlive it. The parent may be gone by then, which apply_update checks.
  host->run_on_main_thread([host, parent, generation, bounds, on_hover = hover_reporter(app)] {
    apply_update(host->windows(), parent, generation, bounds, on_hover);
  });
}

void detach_snap_overlay(SnapOverlayHost* host, std::string_view window, std::uint32_t generation, bool retire) {
  if (host == nullptr) return;
  const NativeWindow parent = host->native_window(window);
  host->run_on_main_thread([host, parent, generation, retire] {
    apply_detach(host->windows(), parent, generation, retire);
  });
}

namespace snap_wrappers {

using commands::required_arg;

// The front-end reads these commands' failures as plain strings, which is
// how the handler answers InvalidArgs.
template <class Work>
std::string null_or_shell_text(Work&& work) {
  try {
    work();
  } catch (const shell::ShellError& e) {
    throw commands::InvalidArgs(e.what());
  }
  return "null";
}

std::string update_snap_overlay(const commands::CommandContext& ctx, const commands::Invocation& inv) {
  // Read before the host is looked at, so bad arguments are refused even where no overlay can
  // exist.
  const auto bounds = required_arg<SnapOverlayBounds>(inv.args(), inv.name(), "bounds");
  const auto generation = required_arg<std::uint32_t>(inv.args(), inv.name(), "generation");
  return null_or_shell_text([&] {
    snap_overlay::update_snap_overlay(desktop_snap_overlay_host(), ctx.app, inv.window_label(), bounds, generation);
  });
}

std::string detach_snap_overlay(const commands::CommandContext&, const commands::Invocation& inv) {
  const auto generation = required_arg<std::uint32_t>(inv.args(), inv.name(), "generation");
  const auto retire = required_arg<bool>(inv.args(), inv.name(), "retire");
  return null_or_shell_text([&] {
    snap_overlay::detach_snap_overlay(desktop_snap_overlay_host(), inv.window_label(), generation, retire);
  });
}

}  // namespace snap_wrappers

}  // namespace tidewharf::gui::snap_overlay
