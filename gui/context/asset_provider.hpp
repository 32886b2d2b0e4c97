#pragma once

// How the shell reaches the embedded front-end files: the context owns one
// provider and the shell asks it for a file by path, for every stored
// entry, and for the content-security-policy hashes of a page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/assets/embedded_assets.hpp"

namespace tidewharf::gui::context {

using CspHash = assets::CspHash;

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The file's decompressed bytes; none for an unknown path or an entry that
  // does not decode.
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  // Every entry with its stored (compressed) bytes, in table order.
  virtual void for_each(const std::function<void(std::string_view path, std::string_view stored)>& visit) const = 0;
  // The hashes every page carries, then the page's own.
  virtual std::vector<CspHash> page_hashes(std::string_view page) const = 0;
};

}  // namespace tidewharf::gui::context
