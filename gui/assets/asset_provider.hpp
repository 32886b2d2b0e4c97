#pragma once

// The embedded front-end tables as the application context's asset
// provider, and the window icon in the context's form.

#include <memory>

#include "gui/assets/embedded_assets.hpp"
#include "gui/context/app_context.hpp"

namespace tidewharf::gui::assets {

std::unique_ptr<context::AssetProvider> embedded_asset_provider(EmbeddedAssets table);
context::IconImage context_icon(const WindowIcon& icon);

}  // namespace tidewharf::gui::assets
