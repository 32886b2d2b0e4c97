#pragma once

// The program's own tables, made at build time from the front-end folder
// TIDEWHARF_FRONTEND_DIST (the test page unless the build is told another)
// and from the window icon's PNG.

#include "gui/assets/embedded_assets.hpp"

namespace tidewharf::gui::assets {

EmbeddedAssets frontend_assets();
// 256 by 256.
WindowIcon frontend_window_icon();

}  // namespace tidewharf::gui::assets
