#pragma once

// Where the page draws its maximise button: the rectangle the snap overlay
// covers, in logical pixels (96 per inch) from the top-left corner of the
// window's client area, and the same rectangle in the window's physical
// pixels.

#include <cstdint>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::snap_overlay {

struct SnapOverlayBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// Each field times dpi / 96, rounded half away from zero; a width or height
// below 1 becomes 1, so the overlay never vanishes.
PhysicalRect to_physical(const SnapOverlayBounds& bounds, std::uint32_t dpi);

}  // namespace tidewharf::gui::snap_overlay

namespace tidewharf::json {

// Read from {"x", "y", "width", "height"} or from [x, y, width, height];
// fractions and values outside 32 bits are refused.
template <>
inline constexpr auto record<gui::snap_overlay::SnapOverlayBounds> = record_def<gui::snap_overlay::SnapOverlayBounds>(
    "SnapOverlayBounds", field("x", &gui::snap_overlay::SnapOverlayBounds::x),
    field("y", &gui::snap_overlay::SnapOverlayBounds::y),
    field("width", &gui::snap_overlay::SnapOverlayBounds::width),
    field("height", &gui::snap_overlay::SnapOverlayBounds::height));

// Compiled once, in bounds.cpp.
#define TIDEWHARF_GUI_SNAP_OVERLAY_RECORDS(X) X(gui::snap_overlay::SnapOverlayBounds)
TIDEWHARF_GUI_SNAP_OVERLAY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
