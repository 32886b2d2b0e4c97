#pragma once

// One context, built once for the tests of this folder, over an empty asset
// table and a blank icon.

#include <array>
#include <cstdint>
#include <memory>

#include "gui/context/generate_context.hpp"

namespace tidewharf::gui::context::test_support {

class NoAssets : public AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  void for_each(const std::function<void(std::string_view, std::string_view)>&) const override {}
  std::vector<CspHash> page_hashes(std::string_view) const override { return {}; }
};

inline const std::array<std::uint8_t, 256 * 256 * 4>& blank_icon() {
  static const std::array<std::uint8_t, 256 * 256 * 4> pixels{};
  return pixels;
}

inline const AppContext& test_context() {
  static const AppContext context =
      generate_context_on_thread(std::make_unique<NoAssets>(), IconImage{blank_icon().data(), 256, 256});
  return context;
}

inline const PermissionManifest& manifest(const std::string& name) {
  return test_context().authority.manifests.at(name);
}

}  // namespace tidewharf::gui::context::test_support
