/*
 * Pins the exact text of the notice and the choice of containers it names. The first test compares
 * whole strings, so a change in spacing, plurals or line breaks fails it. The second runs the
 * filter from the records code that supplies an item's containers.
 */
#include "core/image_upgrade/notify.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::image_upgrade {
namespace {

std::vector<ContainerBrief> named_containers(int n) {
  std::vector<ContainerBrief> out;
  for (int i = 1; i <= n; ++i) out.push_back({"id" + std::to_string(i), "c" + std::to_string(i), "r@sha256:old"});
  return out;
}

TEST(UpgradeNotice, TitleAndBody) {
  // Six distinct characters and 58 fillers make the 64 digits of a SHA-256 digest; just the first
  // six may show.
  const std::string digest = "sha256:4f2a9c" + std::string(58, 'e');
  const PendingImageUpdate one{"w1", "h", "nginx:latest", digest, {{"a", "web", "x"}, {"b", "proxy", "y"}}};
  EXPECT_EQ(format_image_update_message({one}, "nas"),
            std::make_pair(std::string("1 image update available on nas"),
                           std::string("- nginx:latest -> 4f2a9c (2 containers: web, proxy)\n\nOpen Tidewharf: tidewharf://")));

  // Covers a doubled "sha256:" with six containers (one over the cap), a digest shorter than six
  // characters, and seven two-byte characters cut to six with no containers.
  const std::vector<PendingImageUpdate> three = {
      {"w1", "h", "app:1", "sha256:sha256:abcdefgh", named_containers(6)},
      {"w2", "h", "db", "abc", named_containers(1)},
      {"w3", "h", "edge", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", {}},
  };
  const auto [title, body] = format_image_update_message(three, "h");
  EXPECT_EQ(title, "3 image updates available on h");
  EXPECT_EQ(body,
            "- app:1 -> abcdef (6 containers: c1, c2, c3, c4, c5, +1 more)\n"
            "- db -> abc (1 container: c1)\n"
            "- edge -> \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 (0 containers: )\n"
            "\nOpen Tidewharf: tidewharf://");
}

TEST(UpgradeNotice, OnlyContainersStillBehindAreAnnounced) {
  // One container of each sort: a different digest, one that ends with the remote digest, and none
  // recorded.
  const std::vector<ContainerBrief> affected = {
      {"1", "old", "r@sha256:1"}, {"2", "current", "r@sha256:2"}, {"3", "unknown", std::nullopt}};
  const auto behind = containers_behind(affected, "sha256:2");
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_EQ(behind[0].name, "old");
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
