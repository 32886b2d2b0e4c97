#include "gui/asset_pack/pack.hpp"

#include <brotli/encode.h>
#include <openssl/sha.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base64.hpp"

namespace tidewharf::gui::asset_pack {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_script(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".js" || ext == ".mjs";
}

// A C++ string literal of any bytes (octal escapes cannot run on into the
// next character, as hex ones do).
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

// Tries to place every bucket under `key`; the layout when all fit.
std::optional<Layout> try_layout(const std::vector<std::string>& paths, std::uint64_t key) {
  const std::size_t n = paths.size();
  const std::size_t b = (n + 4) / 5;
  std::vector<assets::AssetHashes> hashes;
  std::vector<std::vector<std::size_t>> buckets(b);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(assets::asset_hashes(paths[i], key));
    buckets[hashes.back().bucket % b].push_back(i);
  }
  std::vector<std::size_t> order(b);
  for (std::size_t i = 0; i < b; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return buckets[x].size() > buckets[y].size(); });
  Layout layout{key, std::vector<assets::Displacement>(b, {0, 0}), std::vector<std::size_t>(n, n)};
  for (std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d0 = 0; d0 < n && !placed; ++d0) {
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        std::vector<std::size_t> chosen;
        for (std::size_t m : members) {
          const std::size_t slot = assets::asset_slot(hashes[m], {d0, d1}, n);
          if (layout.slots[slot] != n || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) break;
          chosen.push_back(slot);
        }
        if (chosen.size() != members.size()) continue;
        for (std::size_t k = 0; k < members.size(); ++k) layout.slots[chosen[k]] = members[k];
        layout.displacements[bucket] = {d0, d1};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xf];
  }
  return out;
}

std::string brotli_compress(std::string_view bytes) {
  std::string out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_hash(std::string_view content) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
  return "'sha256-" + platform::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) +
         "'";
}

std::vector<PackedFile> pack_folder(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  std::vector<PackedFile> out;
  for (const auto& file : found) {
    const std::string content = read_bytes(file);
    PackedFile packed{"/" + file.lexically_relative(dir).generic_string(), brotli_compress(content), std::nullopt};
    if (is_script(file)) packed.csp_hash = csp_hash(content);
    out.push_back(std::move(packed));
  }
  std::sort(out.begin(), out.end(), [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });
  return out;
}

Layout perfect_layout(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  for (std::uint64_t key = 1; key < 1000000; ++key) {
    if (auto layout = try_layout(paths, key)) return *layout;
  }
  throw std::runtime_error("no layout found for the asset paths");
}

std::string decode_icon(const fs::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) {
    throw std::runtime_error("cannot read " + png.string() + ": " + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + png.string() + ": " + image.message);
  }
  if (image.width != 256 || image.height != 256) {
    throw std::runtime_error(png.string() + " is not 256 by 256 pixels");
  }
  return pixels;
}

std::string generated_source(const std::string& name, const std::vector<PackedFile>& files, const Layout& layout,
                             const std::vector<fs::path>& blobs, const std::optional<fs::path>& icon_blob) {
  std::ostringstream s;
  const std::string prefix = "tw_asset_" + name + "_";
  s << "// Made by tidewharf_asset_pack; do not edit.\n"
    << "#include \"gui/assets/embedded_assets.hpp\"\n\n";
  // The digests make a changed file a changed source for compiler caches,
  // which do not read what .incbin includes.
  s << "// Stored bytes:\n";
  for (std::size_t i = 0; i < files.size(); ++i) s << "//   " << files[i].path << " " << sha256_hex(files[i].stored) << "\n";
  s << "\n__asm__(\".pushsection .rodata.tidewharf_assets,\\\"a\\\",@progbits\\n\"\n";
  auto incbin = [&](const std::string& label, const fs::path& blob) {
    s << "        \".globl " << label << "\\n.hidden " << label << "\\n" << label << ":\\n.incbin \" "
      << cpp_literal(std::string("\"") + blob.string() + "\"") << " \"\\n\"\n";
  };
  for (std::size_t i = 0; i < files.size(); ++i) incbin(prefix + std::to_string(i), blobs[i]);
  if (icon_blob) incbin(prefix + "icon", *icon_blob);
  s << "        \".popsection\\n\");\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) s << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " << prefix << i << "[];\n";
  if (icon_blob) s << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " << prefix << "icon[];\n";
  s << "\nnamespace tidewharf::gui::assets {\nnamespace {\n\n";
  s << "const StaticMap<StoredBytes>::Entry " << prefix << "entries[] = {\n";
  for (std::size_t slot : layout.slots) {
    s << "    {" << cpp_literal(files[slot].path) << ", {" << prefix << slot << ", " << files[slot].stored.size()
      << "}},\n";
  }
  if (files.empty()) s << "    {\"\", {}},\n";
  s << "};\n\nconst Displacement " << prefix << "displacements[] = {\n";
  for (const auto& d : layout.displacements) s << "    {" << d[0] << "u, " << d[1] << "u},\n";
  if (layout.displacements.empty()) s << "    {0u, 0u},\n";
  s << "};\n\nconst CspHash " << prefix << "hashes[] = {\n";
  std::size_t scripts = 0;
  for (const auto& f : files) {
    if (!f.csp_hash) continue;
    ++scripts;
    s << "    {CspHash::Kind::Script, " << cpp_literal(*f.csp_hash) << "},\n";
  }
  if (scripts == 0) s << "    {CspHash::Kind::Script, \"\"},\n";
  s << "};\n\n}  // namespace\n\n";
  s << "EmbeddedAssets " << name << "_assets() {\n"
    << "  return EmbeddedAssets{\n"
    << "      StaticMap<StoredBytes>{" << layout.key << "ull, std::span(" << prefix << "displacements, "
    << layout.displacements.size() << "), std::span(" << prefix << "entries, " << files.size() << ")},\n"
    << "      std::span(" << prefix << "hashes, " << scripts << "),\n"
    << "      StaticMap<std::span<const CspHash>>{},\n"
    << "  };\n}\n";
  if (icon_blob) {
    s << "\nWindowIcon " << name << "_window_icon() { return WindowIcon{std::span(" << prefix
      << "icon, 256 * 256 * 4), 256, 256}; }\n";
  }
  s << "\n}  // namespace tidewharf::gui::assets\n";
  return s.str();
}

}  // namespace tidewharf::gui::asset_pack
