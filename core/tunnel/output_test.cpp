#include "core/tunnel/output.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::tunnel {
namespace {

TEST(TunnelUrl, FindsTheQuickTunnelAddressAlone) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"INF |  https://calm-sea-42.trycloudflare.com  |", "https://calm-sea-42.trycloudflare.com"},
      {"visit (https://calm.trycloudflare.com).", "https://calm.trycloudflare.com"},
      {"at https://calm.trycloudflare.com/", "https://calm.trycloudflare.com/"},
      {"at https://calm.trycloudflare.com//", std::nullopt},
      {"at https://calm.trycloudflare.com/path", std::nullopt},
      {"at https://Calm.trycloudflare.com", std::nullopt},
      {"at https://a.b.trycloudflare.com", std::nullopt},
      {"at https://calm.trycloudflare.com.evil.example", std::nullopt},
      {"see https://developers.example.com/docs then https://calm.trycloudflare.com", "https://calm.trycloudflare.com"},
      {"\"https://quoted.trycloudflare.com\"", "https://quoted.trycloudflare.com"},
      {"no address on this line", std::nullopt},
      {"http://calm.trycloudflare.com", std::nullopt},
  };
  for (const auto& [line, want] : cases) {
    auto got = TunnelUrlDetector::standard().extract(line);
    EXPECT_EQ(got, want) << line;
  }
  const TunnelUrlDetector other("tunnels.example.org");
  EXPECT_EQ(other.extract("| https://x-1.tunnels.example.org |"), "https://x-1.tunnels.example.org");
  EXPECT_EQ(other.extract("https://x-1.tunnelsXexample.org"), std::nullopt);
}

TEST(TunnelOutput, TailKeepsTheLastTwentyLines) {
  RecentOutput recent;
  EXPECT_STREQ(cloudflared_output_tail("boom", recent).what(), "boom");
  for (int i = 1; i <= 25; ++i) recent.push("line " + std::to_string(i));
  ASSERT_EQ(recent.lines().size(), 20u);
  std::string want = "boom; recent cloudflared output:\nline 6";
  for (int i = 7; i <= 25; ++i) want += "\nline " + std::to_string(i);
  const auto error = cloudflared_output_tail("boom", recent);
  EXPECT_EQ(error.kind(), error::CoreApiError::Kind::Other);
  EXPECT_EQ(*error.text(), want);
}

}  // namespace
}  // namespace tidewharf::core::tunnel
