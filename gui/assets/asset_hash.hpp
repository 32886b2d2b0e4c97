#pragma once

// The hash of the embedded file tables, shared by the build-time packer,
// which picks the key and the displacements, and by the lookup. A table of
// n entries has b = (n + 4) / 5 displacement pairs: a path's first hash
// picks its pair (d0, d1), and its second hash's halves f1 and f2 its slot,
// (f2 + d0 * f1 + d1) mod n, which the packer made distinct for every path.

#include <array>
#include <cstdint>
#include <string_view>

namespace tidewharf::gui::assets {

using Displacement = std::array<std::uint32_t, 2>;

// FNV-1a over the bytes, started from the seed and finished with a
// 64-bit avalanche so that every input bit reaches every output bit.
constexpr std::uint64_t asset_hash64(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

struct AssetHashes {
  std::uint64_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr AssetHashes asset_hashes(std::string_view path, std::uint64_t key) {
  const std::uint64_t second = asset_hash64(path, key ^ 0x5851f42d4c957f2dull);
  return {asset_hash64(path, key), static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32)};
}

constexpr std::size_t asset_slot(const AssetHashes& h, const Displacement& d, std::size_t entries) {
  const std::uint64_t mixed = static_cast<std::uint64_t>(h.f2) + static_cast<std::uint64_t>(d[0]) * h.f1 + d[1];
  return static_cast<std::size_t>(mixed % entries);
}

}  // namespace tidewharf::gui::assets
