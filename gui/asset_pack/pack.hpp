#pragma once

// The build-time packer of the desktop program's front-end: reads a folder
// of built files, stores each Brotli-compressed, hashes every script for the
// content-security policy, lays the paths out for a one-probe lookup, and
// writes a C++ source that embeds the stored bytes with .incbin.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/assets/asset_hash.hpp"

namespace tidewharf::gui::asset_pack {

struct PackedFile {
  std::string path;    // "/index.html", "/assets/app.js"
  std::string stored;  // one Brotli stream
  std::optional<std::string> csp_hash;  // scripts only
};

// Every regular file below the folder, in byte order of the path.
std::vector<PackedFile> pack_folder(const std::filesystem::path& dir);

std::string brotli_compress(std::string_view bytes);

// Lower-case hexadecimal SHA-256.
std::string sha256_hex(std::string_view bytes);

// "'sha256-<Base64 of the SHA-256 digest>'".
std::string csp_hash(std::string_view content);

struct Layout {
  std::uint64_t key = 0;
  std::vector<assets::Displacement> displacements;
  std::vector<std::size_t> slots;  // slot -> index into the paths
};

// A key and displacements under which every path has its own slot.
Layout perfect_layout(const std::vector<std::string>& paths);

// The 256 by 256 RGBA pixels of a PNG. Throws std::runtime_error for a file
// that does not decode or has another size.
std::string decode_icon(const std::filesystem::path& png);

// The source of table `name` (an identifier): functions <name>_assets() and,
// with an icon, <name>_window_icon(), in namespace tidewharf::gui::assets.
// `blobs[i]` is where files[i]'s stored bytes lie; `icon_blob` the icon's.
std::string generated_source(const std::string& name, const std::vector<PackedFile>& files, const Layout& layout,
                             const std::vector<std::filesystem::path>& blobs,
                             const std::optional<std::filesystem::path>& icon_blob);

}  // namespace tidewharf::gui::asset_pack
