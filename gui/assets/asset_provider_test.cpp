#include "gui/assets/asset_provider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/assets/frontend_assets.hpp"
#include "gui/context/generate_context.hpp"

namespace tidewharf::gui::assets {
namespace {

// The context the program builds carries the front-end it was built with:
// the provider hands out the same files, stored entries and hashes as the
// embedded table, and the icon's pixels are the table's, not a copy.
TEST(EmbeddedAssetProvider, TheProgramsContextServesTheEmbeddedFrontEnd) {
  const EmbeddedAssets table = frontend_assets();
  const WindowIcon icon = frontend_window_icon();
  const context::AppContext ctx = context::generate_context_on_thread(embedded_asset_provider(table), context_icon(icon));
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_EQ(ctx.assets->get("/index.html"), asset_get(table, "/index.html"));
  EXPECT_FALSE(ctx.assets->get("index.html"));

  std::vector<std::string> visited;
  ctx.assets->for_each([&](std::string_view path, std::string_view stored) {
    visited.emplace_back(path);
    EXPECT_EQ(brotli_decompress(StoredBytes(reinterpret_cast<const unsigned char*>(stored.data()), stored.size())),
              asset_get(table, path));
  });
  EXPECT_EQ(visited.size(), asset_entries(table).size());

  const auto hashes = ctx.assets->page_hashes("/index.html");
  const auto expected = asset_csp_hashes(table, "/index.html");
  ASSERT_EQ(hashes.size(), expected.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].hash, expected[i].hash);

  ASSERT_TRUE(ctx.default_window_icon);
  EXPECT_EQ(ctx.default_window_icon->rgba, icon.rgba.data());
  EXPECT_EQ(ctx.default_window_icon->width, 256u);
}

}  // namespace
}  // namespace tidewharf::gui::assets
