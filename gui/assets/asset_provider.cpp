#include "gui/assets/asset_provider.hpp"

#include <utility>

namespace tidewharf::gui::assets {

namespace {

class EmbeddedAssetProvider final : public context::AssetProvider {
 public:
  explicit EmbeddedAssetProvider(EmbeddedAssets table) : table_(std::move(table)) {}

  std::optional<std::string> get(std::string_view path) const override { return asset_get(table_, path); }

  void for_each(const std::function<void(std::string_view path, std::string_view stored)>& visit) const override {
    for (const auto& entry : asset_entries(table_)) {
      visit(entry.path, std::string_view(reinterpret_cast<const char*>(entry.value.data()), entry.value.size()));
    }
  }

  std::vector<context::CspHash> page_hashes(std::string_view page) const override {
    return asset_csp_hashes(table_, page);
  }

 private:
  EmbeddedAssets table_;
};

}  // namespace

std::unique_ptr<context::AssetProvider> embedded_asset_provider(EmbeddedAssets table) {
  return std::make_unique<EmbeddedAssetProvider>(std::move(table));
}

context::IconImage context_icon(const WindowIcon& icon) { return {icon.rgba.data(), icon.width, icon.height}; }

}  // namespace tidewharf::gui::assets
