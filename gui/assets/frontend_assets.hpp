#pragma once

// The program's own tables, made at build time from the front-end folder
// TIDEWHARF_FRONTEND_DIST (the test page unless the build is told another)
// and from the window icon's PNG; the tray's picture, as a PNG file of its
// own table.

#include "gui/assets/embedded_assets.hpp"

namespace tidewharf::gui::assets {

EmbeddedAssets frontend_assets();
// 256 by 256.
WindowIcon frontend_window_icon();
// "/tray_icon.png".
EmbeddedAssets tray_assets();

}  // namespace tidewharf::gui::assets
