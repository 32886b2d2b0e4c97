/*
 * Converts the button's rectangle from logical to physical pixels and holds the one compiled
 * instance of its JSON record.
 */
#include "gui/snap_overlay/bounds.hpp"

#include <algorithm>

namespace tidewharf::json {
TIDEWHARF_GUI_SNAP_OVERLAY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::snap_overlay {

namespace {

std::int32_t scaled(std::int32_t v, std::uint32_t dpi) {
  // Widened before negating, because INT32_MIN has no positive counterpart in 32 bits.
  const std::int64_t magnitude = v < 0 ? -static_cast<std::int64_t>(v) : v;
  // Adding 48, half of 96, rounds halves up on the magnitude: at 144 dpi, 3 gives 480 / 96 = 5 and
  // -3 gives -5.
  const std::int64_t out = (magnitude * dpi + 48) / 96;
  const std::int64_t signed_out = v < 0 ? -out : out;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(signed_out, INT32_MIN, INT32_MAX));
}

}  // namespace

PhysicalRect to_physical(const SnapOverlayBounds& bounds, std::uint32_t dpi) {
  return {scaled(bounds.x, dpi), scaled(bounds.y, dpi), std::max<std::int32_t>(1, scaled(bounds.width, dpi)),
          std::max<std::int32_t>(1, scaled(bounds.height, dpi))};
}

}  // namespace tidewharf::gui::snap_overlay
