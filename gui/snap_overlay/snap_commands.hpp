#pragma once

// `update_snap_overlay` {bounds, generation} and `detach_snap_overlay`
// {generation, retire}: synchronous commands of the calling window, which
// hand their window work to the event loop's thread and answer null, or
// the shell's error text as a plain JSON string when the window's native
// handle cannot be had or the work cannot be handed over. Desktops without
// snap layouts have no overlay host: there both only read their arguments.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gui/commands/command_table.hpp"
#include "gui/snap_overlay/overlay.hpp"

namespace tidewharf::gui::snap_overlay {

inline constexpr const char* kHoverEvent = "window:snap-overlay-hover";

// What the overlay needs of the desktop and of the shell.
class SnapOverlayHost {
 public:
  virtual ~SnapOverlayHost() = default;
  virtual std::uint32_t build_number() = 0;
  // The native window of the shell's window `label`. Throws ShellError.
  virtual NativeWindow native_window(std::string_view label) = 0;
  // Runs the work on the event loop's thread: at once when called there,
  // queued otherwise. Throws ShellError when it cannot be handed over.
  virtual void run_on_main_thread(std::function<void()> work) = 0;
  // The window services, for the event loop's thread.
  virtual OverlayWindows& windows() = 0;
};

// The desktop's overlay host; null on this system, which has no snap
// layouts.
SnapOverlayHost* desktop_snap_overlay_host();

// The commands' bodies, for a host (null: nothing happens). Throw
// ShellError. The overlay's hover reports go to every window of `app` as
// "window:snap-overlay-hover" with true or false.
void update_snap_overlay(SnapOverlayHost* host, const std::shared_ptr<shell::AppHandle>& app,
                         std::string_view window, const SnapOverlayBounds& bounds, std::uint32_t generation);
void detach_snap_overlay(SnapOverlayHost* host, std::string_view window, std::uint32_t generation, bool retire);

namespace snap_wrappers {
std::string update_snap_overlay(const commands::CommandContext& ctx, const commands::Invocation& inv);
std::string detach_snap_overlay(const commands::CommandContext& ctx, const commands::Invocation& inv);
}  // namespace snap_wrappers

}  // namespace tidewharf::gui::snap_overlay
