/*
 * Brings a parent's overlay window in line with one request at a time: apply_update creates, moves
 * or replaces it, apply_detach removes it. Both check that the parent exists, then compare the
 * request's generation with the one packed in the parent's property, and touch the overlay only
 * when the request is not stale. The overlay's handle sits in a second property, which
 * drop_overlay and create_overlay maintain. Calls belong on the event loop's thread, since the
 * properties are read and written back unguarded.
 */
#include "gui/snap_overlay/overlay.hpp"

#include <utility>

#include "platform/logging.hpp"

namespace tidewharf::gui::snap_overlay {

namespace {

void warn(const char* text) { platform::module_logger("tidewharf_lib::window::snap_layout")->warn("{}", text); }

// Takes the overlay property off the parent and destroys the window it
// named, when that still exists.
void drop_overlay(OverlayWindows& windows, NativeWindow parent) {
  const NativeWindow overlay = windows.remove_property(parent, kOverlayProperty);
  if (overlay != 0 && windows.exists(overlay)) windows.destroy(overlay);
}

void create_overlay(OverlayWindows& windows, NativeWindow parent, const PhysicalRect& rect,
                    const std::function<void(bool)>& on_hover) {
  const NativeWindow overlay = windows.create_overlay(parent, rect);
  if (overlay == 0) {
    warn("failed to create the Windows snap overlay");
    return;
  }
  // The record passes to the callee, which frees it on failure, so only the window is left to
  // destroy.
  if (!windows.install_subclass(overlay, kOverlaySubclassId, std::make_unique<OverlaySubclass>(on_hover))) {
    windows.destroy(overlay);
    warn("failed to subclass the Windows snap overlay");
    return;
  }
  if (!windows.set_property(parent, kOverlayProperty, overlay)) {
    windows.destroy(overlay);
    warn("failed to attach the Windows snap overlay");
    return;
  }
  // The property already names the overlay at this point; after a failed show, a later update
  // finds that window gone and clears the handle before creating another.
  if (!windows.place_on_top(overlay, rect, /*show=*/true)) {
    windows.destroy(overlay);
    warn("failed to show the Windows snap overlay");
  }
}

}  // namespace

// An absent property reads as 0 and unpacks to generation 0, not retired, so a first request with
// generation 1 counts as higher.
OverlayGeneration unpack_generation(std::uintptr_t packed) {
  return {static_cast<std::uint32_t>(packed >> 1), (packed & 1U) != 0};
}

std::uintptr_t pack_generation(OverlayGeneration g) {
  return (static_cast<std::uintptr_t>(g.generation) << 1) | (g.retired ? 1U : 0U);
}

void apply_update(OverlayWindows& windows, NativeWindow parent, std::uint32_t generation,
                  const SnapOverlayBounds& bounds, const std::function<void(bool)>& on_hover) {
  if (!windows.exists(parent)) return;
  const OverlayGeneration current = unpack_generation(windows.property(parent, kGenerationProperty));
  if (generation > current.generation) {
    // Written before the old overlay is dropped: if this fails, the old generation and its overlay
    // both stay.
    if (!windows.set_property(parent, kGenerationProperty, pack_generation({generation, false}))) {
      warn("failed to activate the Windows snap overlay generation");
      return;
    }
    // The older title bar's overlay goes with its generation.
    drop_overlay(windows, parent);
  } else if (generation != current.generation || current.retired) {
    return;  // stale: an older title bar, or one retired already
  }
  const PhysicalRect rect = to_physical(bounds, windows.dpi(parent));
  const NativeWindow existing = windows.property(parent, kOverlayProperty);
  if (existing != 0) {
    if (windows.exists(existing)) {
      if (!windows.place_on_top(existing, rect, /*show=*/false)) warn("failed to reposition the Windows snap overlay");
      return;
    }
    windows.remove_property(parent, kOverlayProperty);
  }
  create_overlay(windows, parent, rect, on_hover);
}

void apply_detach(OverlayWindows& windows, NativeWindow parent, std::uint32_t generation, bool retire) {
  if (!windows.exists(parent)) return;
  const OverlayGeneration current = unpack_generation(windows.property(parent, kGenerationProperty));
  if (generation < current.generation) return;  // stale: a newer title bar owns the overlay
  // Without retire the stored generation is kept, and a retired mark is not cleared here: from {7,
  // retired}, detaching 9 without retiring stays {7, retired}, and nothing is written.
  const OverlayGeneration next{retire ? generation : current.generation, current.retired || retire};
  if (next.generation != current.generation || (retire && !current.retired)) {
    if (!windows.set_property(parent, kGenerationProperty, pack_generation(next))) {
      warn("failed to retire the Windows snap overlay generation");
    }
  }
  drop_overlay(windows, parent);
}

}  // namespace tidewharf::gui::snap_overlay
