#include "core/image_upgrade/classify.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::image_upgrade {
namespace {

WatchedContainer digests_container(std::string id, std::vector<std::string> digests,
                                   std::map<std::string, std::string> labels = {}) {
  return {id, id, std::move(labels), std::move(digests)};
}

TEST(UpgradeClassify, WatchtowerLabelIsTrueExactly) {
  std::vector<WatchedContainer> all;
  for (const std::string value : {"true", "false", "True", "TRUE", "1", "", " true"}) {
    all.push_back(digests_container(value.empty() ? "empty" : value, {}, {{kWatchtowerEnableLabel, value}}));
  }
  all.push_back(digests_container("unlabelled", {}));
  const auto [to_check, managed] = watchtower_excluded(all);
  ASSERT_EQ(managed.size(), 1u);
  EXPECT_EQ(managed[0].id, "true");
  ASSERT_EQ(to_check.size(), 7u);
  EXPECT_EQ(to_check.front().id, "false");
  EXPECT_EQ(to_check.back().id, "unlabelled");
}

TEST(UpgradeClassify, DigestComparison) {
  const auto same = digests_container("a", {"r@sha256:2"});
  const auto older = digests_container("b", {"r@sha256:1"});
  const auto none = digests_container("c", {});
  const auto middle = digests_container("d", {"r@sha256:2x"});
  const auto exact = digests_container("e", {"sha256:2"});
  struct Case {
    std::vector<WatchedContainer> containers;
    std::optional<std::string> remote;
    ImageUpgradeStatus status;
  } cases[] = {
      {{same}, std::nullopt, ImageUpgradeStatus::Unknown},
      {{}, "sha256:2", ImageUpgradeStatus::Unknown},
      {{none}, "sha256:2", ImageUpgradeStatus::Unknown},
      {{same, none}, "sha256:2", ImageUpgradeStatus::UpToDate},
      {{exact}, "sha256:2", ImageUpgradeStatus::UpToDate},
      {{same, older}, "sha256:2", ImageUpgradeStatus::UpgradeAvailable},
      {{older, same}, "sha256:2", ImageUpgradeStatus::UpgradeAvailable},
      {{middle}, "sha256:2", ImageUpgradeStatus::UpgradeAvailable},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_container_digests(c.containers, c.remote), c.status);
}

TEST(UpgradeClassify, RowsOfTheExactReferenceAndTheirBriefs) {
  const auto summaries = nlohmann::json::parse(R"([
    {"Id":"1","Names":["/web","/alias"],"Image":"nginx:latest","ImageID":"i1","Labels":{"a":"b"}},
    {"Id":"2","Names":["//two"],"Image":"nginx:latest","ImageID":"i2"},
    {"Id":"3","Image":"nginx:latest","ImageID":"i3","Names":[]},
    {"Id":"4","Image":"nginx","ImageID":"i4"},
    {"Image":"nginx:latest","ImageID":"i5"},
    {"Id":"6","Image":"nginx:latest"},
    {"Id":"7","ImageID":"i7"}
  ])");
  const auto rows = image_container_rows(summaries, "nginx:latest");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "web");
  EXPECT_EQ(rows[0].labels.at("a"), "b");
  EXPECT_EQ(rows[1].name, "two");
  EXPECT_TRUE(rows[1].labels.empty());
  EXPECT_EQ(rows[2].name, "3");
  EXPECT_EQ(image_container_rows(summaries, "nginx").size(), 1u);

  const auto two = digests_container("x", {"a@sha256:1", "b@sha256:2"});
  EXPECT_EQ(brief_from_container(two, "sha256:2").local_digest, "b@sha256:2");
  EXPECT_EQ(brief_from_container(two, "sha256:3").local_digest, "a@sha256:1");
  EXPECT_EQ(brief_from_container(two, std::nullopt).local_digest, "a@sha256:1");
  EXPECT_FALSE(brief_from_container(digests_container("y", {}), "sha256:2").local_digest);
  EXPECT_TRUE(container_briefs({}, std::nullopt).empty());
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
