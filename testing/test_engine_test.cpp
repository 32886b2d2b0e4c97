#include "testing/test_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tidewharf::testing {
namespace {

// The smoke test of the fixture itself: the engine answers on its socket and
// holds the image imported offline under both names.
TEST(TestEngine, AnswersPingAndHoldsTheImportedImage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto ping = engine_request(engine, "GET", "/_ping");
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.body, "OK");

  auto images = engine_request(engine, "GET", "/images/json");
  ASSERT_EQ(images.status, 200);
  std::vector<std::string> tags;
  for (const auto& image : nlohmann::json::parse(images.body)) {
    for (const auto& tag : image.value("RepoTags", nlohmann::json::array())) {
      tags.push_back(tag.get<std::string>());
    }
  }
  EXPECT_THAT(tags, ::testing::IsSupersetOf({std::string(kTestImage), std::string("alpine:latest")}));
}

}  // namespace
}  // namespace tidewharf::testing
