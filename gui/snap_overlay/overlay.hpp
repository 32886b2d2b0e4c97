#pragma once

// The snap overlay: an invisible child window over the page's maximise
// button, so the desktop's snap-layout menu opens there. Which overlay is
// current is kept on the parent window itself, in two window properties:
// the overlay's handle, and the generation packed as generation * 2 +
// retired. Every request carries the page's generation; one older than the
// window's, or of a generation retired already, is dropped, so requests
// arriving out of order never bring back or move a newer title bar's
// overlay.
//
// The logic runs over OverlayWindows, the few window services it needs, on
// the thread of the shell's event loop (which alone touches the
// properties, so nothing is locked).

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "gui/snap_overlay/bounds.hpp"

namespace tidewharf::gui::snap_overlay {

using NativeWindow = std::uintptr_t;  // 0: no window

inline constexpr std::u16string_view kOverlayProperty = u"TidewharfSnapOverlay";
inline constexpr std::u16string_view kGenerationProperty = u"TidewharfSnapGeneration";
// The overlay's window subclass: "snap".
inline constexpr std::uintptr_t kOverlaySubclassId = 0x736E6170;
// The desktop build from which snap layouts exist.
inline constexpr std::uint32_t kFirstSnapLayoutBuild = 22000;

// What an overlay window keeps: the report of the pointer entering (true)
// and leaving (false), and whether it is inside now.
struct OverlaySubclass {
  explicit OverlaySubclass(std::function<void(bool)> hover) : on_hover(std::move(hover)) {}
  std::function<void(bool)> on_hover;
  bool hovered = false;
};

// The window services of the desktop that the overlay uses.
class OverlayWindows {
 public:
  virtual ~OverlayWindows() = default;
  virtual bool exists(NativeWindow window) = 0;
  // A property's value; 0 when it is absent.
  virtual std::uintptr_t property(NativeWindow window, std::u16string_view name) = 0;
  // Whether the property could be set.
  virtual bool set_property(NativeWindow window, std::u16string_view name, std::uintptr_t value) = 0;
  // Removes the property; its value, 0 when it was absent.
  virtual std::uintptr_t remove_property(NativeWindow window, std::u16string_view name) = 0;
  virtual std::uint32_t dpi(NativeWindow window) = 0;
  // A hidden child window of `parent` that draws nothing; 0 on failure.
  virtual NativeWindow create_overlay(NativeWindow parent, const PhysicalRect& rect) = 0;
  // Routes the overlay's messages through the overlay's procedure with the
  // record, which the overlay then owns until it is destroyed. On failure
  // the record is released here and false answered.
  virtual bool install_subclass(NativeWindow overlay, std::uintptr_t id, std::unique_ptr<OverlaySubclass> record) = 0;
  virtual void destroy(NativeWindow window) = 0;
  // Places the window above its siblings without activating it, and shows
  // it when asked; whether that worked.
  virtual bool place_on_top(NativeWindow window, const PhysicalRect& rect, bool show) = 0;
};

struct OverlayGeneration {
  std::uint32_t generation = 0;
  bool retired = false;
  bool operator==(const OverlayGeneration&) const = default;
};

OverlayGeneration unpack_generation(std::uintptr_t packed);
std::uintptr_t pack_generation(OverlayGeneration g);

// An update of the page's title bar `generation` (a current one creates the
// overlay or moves it; a higher one replaces the overlay). Failures are
// logged as warnings and leave the state as it was at that step.
void apply_update(OverlayWindows& windows, NativeWindow parent, std::uint32_t generation,
                  const SnapOverlayBounds& bounds, const std::function<void(bool)>& on_hover);

// Removes the overlay unless `generation` is older than the window's;
// `retire` also marks that generation finished, so only a higher one
// brings an overlay back.
void apply_detach(OverlayWindows& windows, NativeWindow parent, std::uint32_t generation, bool retire);

}  // namespace tidewharf::gui::snap_overlay
