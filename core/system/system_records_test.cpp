#include <gtest/gtest.h>

#include "core/system/disk_usage.hpp"
#include "core/system/prune.hpp"
#include "core/system/system_records.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::system {
namespace {

template <class T>
T engine_record(const char* text) {
  return json::read_value<T>(json::parse(text));
}

TEST(DiskUsageRows, ImagesTakeTheirNameFromTheFirstTag) {
  struct Case {
    const char* entry;
    DiskUsageImage row;
  } cases[] = {
      {R"({"Id":"sha256:a","RepoTags":["nginx:1.25","nginx:latest"],"Size":100,"SharedSize":40,"Containers":2})",
       {"sha256:a", "nginx", "1.25", 100, 40, 60, 2}},
      {R"({"Id":"b","RepoTags":[],"Size":100,"SharedSize":-1,"Containers":0})", {"b", "<none>", "<none>", 100, -1, 101, 0}},
      {R"({"Id":"c","RepoTags":null,"Size":5,"SharedSize":0,"Containers":-1})", {"c", "<none>", "<none>", 5, 0, 5, -1}},
      {R"({"Id":"d","RepoTags":["plain"],"Size":1,"SharedSize":0,"Containers":0})", {"d", "plain", "", 1, 0, 1, 0}},
      {R"({"Id":"e","RepoTags":["reg.local:5000/app:v2"],"Size":1,"SharedSize":0,"Containers":0})",
       {"e", "reg.local:5000/app", "v2", 1, 0, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(disk_usage_image(engine_record<EngineDfImage>(c.entry)), c.row) << c.entry;
}

TEST(DiskUsageRows, OmittedMembersTakeTheirDefaults) {
  EXPECT_EQ(disk_usage_container(engine_record<EngineDfContainer>("{}")), DiskUsageContainer{});
  EXPECT_EQ(disk_usage_container(engine_record<EngineDfContainer>(
                R"({"Id":"c1","Names":["/web","/alias"],"Image":"nginx","SizeRw":7,"SizeRootFs":9,"State":"running"})")),
            (DiskUsageContainer{"c1", {"/web", "/alias"}, "nginx", 7, 9, "running"}));

  EXPECT_EQ(disk_usage_volume(engine_record<EngineDfVolume>(R"({"Name":"v","Driver":"local"})")),
            (DiskUsageVolume{"v", "local", -1, -1}));
  EXPECT_EQ(disk_usage_volume(engine_record<EngineDfVolume>(
                R"({"Name":"v","Driver":"local","UsageData":{"Size":4096,"RefCount":1}})")),
            (DiskUsageVolume{"v", "local", 4096, 1}));

  EXPECT_EQ(disk_usage_build_cache(engine_record<EngineDfBuildCache>(R"({"ID":"x","Type":"regular","Size":3})")),
            (DiskUsageBuildCache{"x", "regular", 3, false, false, ""}));
  EXPECT_EQ(disk_usage_build_cache(engine_record<EngineDfBuildCache>(
                R"({"ID":"y","Type":"exec.cachemount","Size":8,"InUse":true,"Shared":true,"CreatedAt":"2024-01-02T03:04:05Z"})")),
            (DiskUsageBuildCache{"y", "exec.cachemount", 8, true, true, "2024-01-02T03:04:05Z"}));
}

TEST(DiskUsageRows, AWholeAnswerKeepsTheEnginesOrderAndEmptiesOmittedLists) {
  auto df = engine_record<EngineDf>(R"({
    "LayersSize": 123,
    "Images": [{"Id":"i1","RepoTags":["a:1"],"Size":1,"SharedSize":0,"Containers":0},
               {"Id":"i2","RepoTags":["b:2"],"Size":2,"SharedSize":0,"Containers":1}],
    "Containers": [{"Id":"c1","Names":["/one"]}],
    "BuildCache": null})");
  auto result = system_df_result(df);
  ASSERT_EQ(result.images.size(), 2u);
  EXPECT_EQ(result.images[0].id, "i1");
  EXPECT_EQ(result.images[1].id, "i2");
  ASSERT_EQ(result.containers.size(), 1u);
  EXPECT_TRUE(result.volumes.empty());
  EXPECT_TRUE(result.build_cache.empty());
  EXPECT_EQ(json::to_value(SystemDfResult{}).dump(), R"({"buildCache":[],"containers":[],"images":[],"volumes":[]})");
}

TEST(PruneAnswers, CountAsEachCategoryDoes) {
  auto reply = engine_record<EnginePruneResponse>(R"({
    "ContainersDeleted": ["a", "b"],
    "ImagesDeleted": [{"Untagged": "x:1"}, {"Deleted": "sha256:1"}, {"Untagged": "y", "Deleted": "sha256:2"}],
    "NetworksDeleted": ["n1"],
    "VolumesDeleted": ["v1", "v2", "v3"],
    "SpaceReclaimed": 500})");
  EXPECT_EQ(containers_pruned(reply), (PruneCategoryResult{2, 500}));
  EXPECT_EQ(images_pruned(reply), (PruneCategoryResult{2, 500}));
  EXPECT_EQ(networks_pruned(reply), (PruneCategoryResult{1, 0}));
  EXPECT_EQ(volumes_pruned(reply), (PruneCategoryResult{3, 500}));
  EXPECT_EQ(prune_images_result(reply), (PruneImagesResult{{"", "sha256:1", "sha256:2"}, 500}));

  auto empty = engine_record<EnginePruneResponse>(R"({"ContainersDeleted": null})");
  EXPECT_EQ(containers_pruned(empty), PruneCategoryResult{});
  EXPECT_EQ(images_pruned(empty), PruneCategoryResult{});
  EXPECT_EQ(prune_volume_result(empty), PruneVolumeResult{});
  EXPECT_EQ(json::to_value(prune_volume_result(empty)).dump(), R"({"space_reclaimed":0,"volumes_deleted":[]})");
}

TEST(SystemRecords, ValuesSortTheirKeysAndTextsKeepDeclarationOrder) {
  SystemPruneResult prune{.containers = {1, 10}, .networks = {2, 0}, .total_reclaimed = 10};
  EXPECT_EQ(json::to_value(prune).dump(),
            R"({"buildCache":{"count":0,"spaceReclaimed":0},"containers":{"count":1,"spaceReclaimed":10},)"
            R"("images":{"count":0,"spaceReclaimed":0},"networks":{"count":2,"spaceReclaimed":0},)"
            R"("totalReclaimed":10,"volumes":{"count":0,"spaceReclaimed":0}})");
  EXPECT_EQ(json::to_text(prune),
            R"({"containers":{"count":1,"spaceReclaimed":10},"images":{"count":0,"spaceReclaimed":0},)"
            R"("networks":{"count":2,"spaceReclaimed":0},"volumes":{"count":0,"spaceReclaimed":0},)"
            R"("buildCache":{"count":0,"spaceReclaimed":0},"totalReclaimed":10})");

  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {json::to_text(DiskUsageImage{"i", "r", "t", 5, 2, 3, 1}),
       R"({"id":"i","repository":"r","tag":"t","size":5,"sharedSize":2,"uniqueSize":3,"containers":1})"},
      {json::to_text(DiskUsageContainer{"c", {"n"}, "img", 1, 2, "exited"}),
       R"({"id":"c","names":["n"],"image":"img","sizeRw":1,"sizeRootFs":2,"state":"exited"})"},
      {json::to_text(DiskUsageVolume{"v", "local", -1, -1}), R"({"name":"v","driver":"local","size":-1,"refCount":-1})"},
      {json::to_text(DiskUsageBuildCache{"b", "regular", 1, true, false, ""}),
       R"({"id":"b","type":"regular","size":1,"inUse":true,"shared":false,"createdAt":""})"},
      {json::to_text(PruneImagesResult{{"", "sha256:1"}, 7}), R"({"images_deleted":["","sha256:1"],"space_reclaimed":7})"},
      {json::to_text(ImageStats{3, 900, 1}), R"({"total":3,"size":900,"in_use":1})"},
      {json::to_text(std::vector<K3dStatus>{K3dStatus::Managed, K3dStatus::System}), R"(["managed","system"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace tidewharf::core::system
