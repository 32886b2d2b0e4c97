#include "gui/services/diagnostic/types.hpp"

#include <gtest/gtest.h>

#include "json/record_error.hpp"

namespace tidewharf::gui::services::diagnostic {
namespace {

nlohmann::json request_json() {
  return {{"hostId", "LOCALHOST"},
          {"target", {{"containerId", "abc"}, {"kind", "container"}}},
          {"window", "last1h"},
          {"redactEnv", true},
          {"savePath", "/tmp/b.zip"},
          {"overwrite", false},
          {"extra", 1}};
}

TEST(BundleRequestReading, ReadsTheTargetsAndRefusesWrongValues) {
  BundleRequest r = json::read_value<BundleRequest>(request_json());
  EXPECT_EQ(r.host_id, "LOCALHOST");
  EXPECT_EQ(std::get<BundleTargetContainer>(r.target.value).container_id, "abc");
  EXPECT_EQ(r.window, TimeWindow::Last1h);

  for (const nlohmann::json& target : {nlohmann::json{{"kind", "composeStack"}, {"projectName", "p"}},
                                       nlohmann::json{{"kind", "composeStack"}, {"projectName", "p"},
                                                      {"workingDir", nullptr}}}) {
    nlohmann::json v = request_json();
    v["target"] = target;
    const auto stack = std::get<BundleTargetComposeStack>(json::read_value<BundleRequest>(v).target.value);
    EXPECT_EQ(stack.project_name, "p");
    EXPECT_FALSE(stack.working_dir);
  }
  struct Bad {
    const char* key;
    nlohmann::json value;
  };
  const std::vector<Bad> bad = {{"window", "LAST1H"},   {"window", 900},     {"redactEnv", "true"},
                                {"overwrite", 1},       {"hostId", nullptr}, {"target", {{"kind", "pod"}}},
                                {"target", {{"kind", "container"}}}};
  for (const auto& b : bad) {
    nlohmann::json v = request_json();
    v[b.key] = b.value;
    EXPECT_THROW(json::read_value<BundleRequest>(v), std::exception) << b.key << " " << b.value.dump();
  }
  nlohmann::json missing = request_json();
  missing.erase("window");
  missing.erase("savePath");
  try {
    json::read_value<BundleRequest>(missing);
    FAIL() << "read without window";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("window"), std::string::npos) << e.what();
  }
}

TEST(BundleProgressWriting, FramesAreCompactWithThePhaseFirst) {
  EXPECT_EQ(json::to_text(BundleProgress{ProgressPacking{}}), R"({"phase":"packing"})");
  EXPECT_EQ(json::to_text(BundleProgress{ProgressCollectingContainer{2, 3, "web", BundleContainerStep::Logs}}),
            R"({"phase":"collectingContainer","index":2,"total":3,"name":"web","step":"logs"})");
  EXPECT_EQ(json::to_text(BundleProgress{ProgressCompleted{"/b.zip", {1, 2, 3, 4}}}),
            R"({"phase":"completed","path":"/b.zip","manifest":{"errorCount":1,"noteCount":2,"fileCount":3,)"
            R"("totalSizeBytes":4}})");
}

TEST(BundleTimestamps, CarryAFractionOnlyWhenNeeded) {
  using namespace std::chrono;
  const UtcTime whole = sys_days{year{2025} / 3 / 1} + hours{10} + minutes{15};
  EXPECT_EQ(bundle_timestamp(whole), "2025-03-01T10:15:00Z");
  EXPECT_EQ(bundle_timestamp(whole + milliseconds{250}), "2025-03-01T10:15:00.250Z");
  EXPECT_EQ(bundle_timestamp(whole + nanoseconds{123456700}), "2025-03-01T10:15:00.123456700Z");
}

TEST(ContainerDirName, KeepsSafeNamesAndMarksChangedOnes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/web", "web"},           {"my app", "my_app-01234567"}, {"café", "caf_-01234567"},
      {"", "container-01234567"}, {"///", "container-01234567"}, {"Web.1_x-y", "Web.1_x-y"},
      {".", "container-01234567"}, {"/..", "container-01234567"},
  };
  for (const auto& [name, dir] : cases) EXPECT_EQ(container_dir_name(name, "0123456789ab"), dir) << name;
  EXPECT_EQ(container_dir_name("a b", "abc"), "a_b-abc");
}

}  // namespace
}  // namespace tidewharf::gui::services::diagnostic
