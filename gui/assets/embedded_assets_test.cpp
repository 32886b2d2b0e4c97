#include "gui/assets/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <map>
#include <vector>

#include "gui/assets/frontend_assets.hpp"
#include "platform/base64.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::assets {

// Packed by the build from the fixture folder.
EmbeddedAssets fixture_assets();

namespace {

namespace fs = std::filesystem;

// Path ("/assets/x.js") to content, of every file below the folder.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out["/" + e.path().lexically_relative(dir).generic_string()] = testing::read_file(e.path());
  }
  return out;
}

std::string sha256_source(const std::string& content) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
  return "'sha256-" + platform::encode_base64(std::string(reinterpret_cast<const char*>(digest), sizeof digest)) + "'";
}

void expect_table_matches_folder(const EmbeddedAssets& table, const fs::path& dir) {
  const auto files = folder_files(dir);
  ASSERT_EQ(asset_entries(table).size(), files.size());
  std::vector<std::string> expected_hashes;
  for (const auto& [path, content] : files) {
    const auto got = asset_get(table, path);
    ASSERT_TRUE(got) << path;
    EXPECT_TRUE(*got == content) << path;
    if (path.ends_with(".js") || path.ends_with(".mjs")) expected_hashes.push_back(sha256_source(content));
  }
  // Iteration gives each file once, as stored: compressed.
  std::map<std::string, bool> seen;
  for (const auto& entry : asset_entries(table)) {
    const auto& content = files.at(std::string(entry.path));
    EXPECT_FALSE(seen[std::string(entry.path)]) << entry.path;
    seen[std::string(entry.path)] = true;
    const std::string stored(entry.value.begin(), entry.value.end());
    EXPECT_TRUE(stored != content) << entry.path;
    EXPECT_EQ(brotli_decompress(entry.value), content) << entry.path;
  }
  // One hash per script, 53 characters each; every page gets them all.
  const auto hashes = asset_csp_hashes(table, "/index.html");
  std::vector<std::string> texts;
  for (const auto& h : hashes) {
    EXPECT_EQ(h.kind, CspHash::Kind::Script);
    EXPECT_EQ(h.hash.size(), 53u) << h.hash;
    EXPECT_TRUE(h.hash.starts_with("'sha256-") && h.hash.ends_with("='")) << h.hash;
    texts.emplace_back(h.hash);
  }
  std::sort(texts.begin(), texts.end());
  std::sort(expected_hashes.begin(), expected_hashes.end());
  EXPECT_EQ(texts, expected_hashes);
  EXPECT_EQ(asset_csp_hashes(table, "/no-such-page.html").size(), hashes.size());
}

TEST(EmbeddedAssets, TestPageAndFixtureFolderAsBuilt) {
  expect_table_matches_folder(frontend_assets(), TIDEWHARF_TEST_FRONTEND_DIST);
  expect_table_matches_folder(fixture_assets(), TIDEWHARF_TEST_ASSET_FIXTURE);
  EXPECT_EQ(asset_get(fixture_assets(), "/assets/empty-00000000.css"), "");
  EXPECT_GT(asset_get(fixture_assets(), "/assets/large-R4nd0mL3.txt")->size(), 1000000u);
}

TEST(EmbeddedAssets, LookupIsExact) {
  const EmbeddedAssets table = fixture_assets();
  EXPECT_TRUE(asset_get(table, "/index.html"));
  EXPECT_TRUE(asset_get(table, "/assets/app-Zq81_x-Y.js"));
  for (const char* path : {"index.html", "/Index.html", "/index.html/", "/index.htm", "//index.html", "",
                           "/assets/app-Zq81_x-Z.js", "/assets/app.js"}) {
    EXPECT_FALSE(asset_get(table, path)) << path;
  }
  EXPECT_FALSE(asset_get(EmbeddedAssets{}, "/index.html"));
}

TEST(EmbeddedAssets, AStreamThatDoesNotDecodeGivesNothing) {
  const EmbeddedAssets good = fixture_assets();
  const auto source = asset_entries(good);
  std::vector<std::string> broken_bytes;
  for (std::size_t i = 0; i < source.size(); ++i) {
    std::string bytes(source[i].value.begin(), source[i].value.end());
    switch (i % 3) {
      case 0: bytes.resize(bytes.size() / 2); break;   // cut short
      case 1: bytes += "trailing"; break;              // more than one stream
      default: bytes.assign(bytes.size(), '\xff'); break;  // not Brotli at all
    }
    broken_bytes.push_back(std::move(bytes));
  }
  std::vector<StaticMap<StoredBytes>::Entry> entries;
  for (std::size_t i = 0; i < source.size(); ++i) {
    entries.push_back({source[i].path, StoredBytes(reinterpret_cast<const unsigned char*>(broken_bytes[i].data()),
                                                   broken_bytes[i].size())});
  }
  const EmbeddedAssets broken{{good.assets.key, good.assets.displacements, entries}, good.global_hashes, {}};
  for (const auto& entry : entries) EXPECT_FALSE(asset_get(broken, entry.path)) << entry.path;
}

TEST(EmbeddedAssets, WindowIcon) {
  const WindowIcon icon = frontend_window_icon();
  ASSERT_EQ(icon.width, 256u);
  ASSERT_EQ(icon.height, 256u);
  ASSERT_EQ(icon.rgba.size(), 262144u);
  const auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 256 + x) * 4 + 3]; };
  for (auto [x, y] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {255, 0}, {0, 255}, {255, 255}}) {
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(alpha(128, 128), 255);
}

}  // namespace
}  // namespace tidewharf::gui::assets
