#pragma once

// The front-end files the desktop program carries, each stored as one
// Brotli stream in static data, with the content-security-policy hashes of
// its scripts, and the program's window icon. The tables are made at build
// time by gui/asset_pack from a folder of built front-end files; nothing
// here owns or changes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/assets/asset_hash.hpp"

namespace tidewharf::gui::assets {

// A hash source of the content-security policy: 'sha256-<Base64>'.
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view hash;
};

// An exact-match table from path to a static value, laid out by the packer
// so that a lookup hashes the path once and compares one entry.
template <class Value>
struct StaticMap {
  struct Entry {
    std::string_view path;
    Value value;
  };
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view path) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const AssetHashes h = asset_hashes(path, key);
    const Displacement& d = displacements[h.bucket % displacements.size()];
    const Entry& entry = entries[asset_slot(h, d, entries.size())];
    return entry.path == path ? &entry : nullptr;
  }
};

using StoredBytes = std::span<const unsigned char>;

struct EmbeddedAssets {
  StaticMap<StoredBytes> assets;
  std::span<const CspHash> global_hashes;
  StaticMap<std::span<const CspHash>> page_hashes;
};

// RGBA, 8 bits a channel, not premultiplied, rows from the top.
struct WindowIcon {
  std::span<const unsigned char> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The file at exactly that path ("/index.html"), decompressed into a new
// buffer; none for a path not in the table and for an entry whose stored
// bytes are not one whole Brotli stream.
std::optional<std::string> asset_get(const EmbeddedAssets& table, std::string_view path);

// Every entry as stored (compressed), in table order.
std::span<const StaticMap<StoredBytes>::Entry> asset_entries(const EmbeddedAssets& table);

// The hashes a page may run: the global ones in their order, then the
// page's own.
std::vector<CspHash> asset_csp_hashes(const EmbeddedAssets& table, std::string_view page);

// One Brotli stream to its bytes; none when the input is not exactly one
// whole stream.
std::optional<std::string> brotli_decompress(StoredBytes stored);

}  // namespace tidewharf::gui::assets
