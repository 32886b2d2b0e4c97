/*
 * Pins the name rendering, the asset lookup and the address checks of the managed tools with
 * inputs and expected results. Names are rendered for a fixed platform value, so they come out the
 * same on each machine. The address tables hold near misses of an allowed host, such as another
 * scheme, port, letter case or a trailing dot, because the host must match character for
 * character.
 */
#include "core/managed_binary/asset.hpp"

#include <gtest/gtest.h>

#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {
namespace {

const ReleasePlatform kWindowsPlatform{"windows", "x86_64", "zip"};

TEST(ManagedBinaryAsset, RendersNameRules) {
  struct Case {
    AssetNameRule rule;
    std::string version;
    std::string name;
  };
  // In the fourth case the version "{os}" is put in first, giving "{os}{os}", and the later "{os}"
  // step turns that into "windowswindows". "{tool}" is no known placeholder and stays.
  const std::vector<Case> cases = {
      {std::string("{tool}-{os}-{arch}.{ext}"), "1.0", "{tool}-windows-x86_64.zip"},
      {std::string("tool_{version}_{os}-{arch}.{ext}"), "0.58.1", "tool_0.58.1_windows-x86_64.zip"},
      {std::string("plain.bin"), "1.0", "plain.bin"},
      {std::string("{version}{version}"), "{os}", "windowswindows"},
      {std::function<std::string_view(const ReleasePlatform&)>(
           [](const ReleasePlatform& p) { return p.os == "windows" ? "t_{version}_win.zip" : "unsupported"; }),
       "2.0", "t_2.0_win.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_asset_name(c.rule, kWindowsPlatform, c.version), c.name);
}

TEST(ManagedBinaryAsset, FindsTheFirstExactName) {
  // "Tool.zip" comes first but differs in case, so the search passes it by; of the two equal names
  // the earlier one wins.
  ReleaseSummary release{"v1.2.3", std::nullopt,
                         {{"Tool.zip", "https://h/a", std::nullopt},
                          {"tool.zip", "https://h/first", std::nullopt},
                          {"tool.zip", "https://h/second", std::nullopt}}};
  EXPECT_EQ(release_asset_or_not_found(release, "owner/tool", "tool.zip").browser_download_url, "https://h/first");
  EXPECT_EQ(find_release_asset(release.assets, "TOOL.zip"), nullptr);
  try {
    release_asset_or_not_found(release, "owner/tool", "tool.tar.gz");
    FAIL() << "found an asset that is not there";
  } catch (const ManagedBinaryError& e) {
    EXPECT_STREQ(e.what(), "no release asset matched tool.tar.gz for owner/tool@v1.2.3");
  }
}

TEST(ManagedBinaryAsset, TrustsOnlyHttpsToAnAllowedHost) {
  const std::vector<std::string> allowed = {"github.example", "assets.example"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://github.example/owner/tool/releases/download/v1/tool.zip", true},
      {"https://assets.example", true},
      {"HTTPS://github.example/x", false},
      {"http://github.example/x", false},
      {"https://github.example:443/x", false},
      {"https://user@github.example/x", false},
      {"https://github.example@evil.example/x", false},
      {"https://GitHub.example/x", false},
      {"https://github.example./x", false},
      {"https://evil.example/github.example/x", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, trusted] : cases) EXPECT_EQ(is_trusted_download_url(url, allowed), trusted) << url;
  // An empty list allows no host.
  EXPECT_FALSE(is_trusted_download_url("https://github.example/x", {}));
  EXPECT_TRUE(is_trusted_download_url("https://", {""}));
}

TEST(ManagedBinaryAsset, RedirectsStayOnTrustedHosts) {
  const std::string api = "https://api.feed.example";
  const std::vector<std::string> allowed = {"feed.example", "objects.feed.example:8443"};
  struct Case {
    ReleaseFetch fetch;
    std::string next;
    bool allowed;
  };
  // feed.example is on the allowed list yet refused for a Release fetch, which looks only at the
  // API base's host; api.feed.example is refused for a Download because it is not on the list. The
  // port is part of the entry, so objects.feed.example passes only with :8443.
  const std::vector<Case> cases = {
      {ReleaseFetch::Release, "https://api.feed.example/repos/o/r/releases/latest", true},
      {ReleaseFetch::Release, "https://feed.example/repos/o/r/releases/latest", false},
      {ReleaseFetch::Release, "http://api.feed.example/x", false},
      {ReleaseFetch::Download, "https://objects.feed.example:8443/blob?sig=1", true},
      {ReleaseFetch::Download, "https://objects.feed.example/blob", false},
      {ReleaseFetch::Download, "https://api.feed.example/x", false},
      {ReleaseFetch::Download, "http://feed.example/x", false},
      {ReleaseFetch::Download, "https://evil.example/feed.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_allowed(c.fetch, c.next, api, allowed), c.allowed) << c.next;
  // An API base over plain http yields no host to compare with, so even a hop to the same name is
  // refused.
  EXPECT_FALSE(redirect_allowed(ReleaseFetch::Release, "https://api.feed.example/x", "http://api.feed.example", {}));
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
