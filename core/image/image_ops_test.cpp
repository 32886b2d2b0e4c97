/*
 * Tests the image calls through handle_image_ipc_call, in two ways. Some tests need a running
 * engine and check real replies, error kinds and tagging; others use a ScriptedEngine that gives
 * fixed answers and records the requests, so exact queries can be compared. Both reach the code
 * through call, which runs the coroutine to its end. Names made by unique keep what the live tests
 * create apart from other images.
 */
#include "core/image/image_ops.hpp"
#include "core/error/core_api_error.hpp"
#include "core/error/core_error_test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/scripted_engine.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image {
namespace {

using error::CoreApiError;
using ::tidewharf::testing::ScriptedEngine;
using testing::run_async;

// Blocks until the coroutine is done, so the client reference stays valid throughout. The export
// journal is left at its default, none.
nlohmann::json call(engine::EngineClient& client, ImageCall c) {
  return run_async(handle_image_ipc_call(std::move(c), client));
}

// Gives back the CoreApiError that the call throws, so that a test can look at its kind.
CoreApiError call_error(engine::EngineClient& client, ImageCall c) {
  return error::core_error_of([&] { call(client, std::move(c)); });
}

// The process id keeps test runs that share an engine apart: "tag" in process 41 gives
// "tw-img-tag-41". The same word gives the same name again within one process, so each test uses
// its own.
std::string unique(const char* what) { return std::string("tw-img-") + what + "-" + std::to_string(::getpid()); }

bool lists_tag(engine::EngineClient& client, const std::string& tag) {
  for (const auto& image : call(client, {ipc::ListImagesParams{}})) {
    // An image without tags may have no array here, and is passed over. The lookup is on a const
    // value, so it relies on the key being present, as the RepoTags field has no skip_if_empty.
    if (image["RepoTags"].is_array()) {
      for (const auto& t : image["RepoTags"]) {
        if (t == tag) return true;
      }
    }
  }
  return false;
}

TEST(ImageOps, ListInspectHistoryTagRemove) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));

  auto listed = call(client, {ipc::ListImagesParams{}});
  ASSERT_TRUE(listed.is_array());
  ASSERT_FALSE(listed.empty());
  // These are the nine summary fields without skip_if_empty. VirtualSize and Manifests are left
  // out of the list because they may be absent.
  for (const char* key : {"Id", "ParentId", "RepoTags", "RepoDigests", "Created", "Size", "SharedSize", "Labels",
                          "Containers"}) {
    EXPECT_TRUE(listed[0].contains(key)) << key << " in " << listed[0].dump();
  }

  auto inspected = call(client, {ipc::InspectImageParams{testing::kTestImage}});
  EXPECT_TRUE(inspected["Id"].get<std::string>().starts_with("sha256:"));
  EXPECT_TRUE(inspected.contains("RootFS"));
  EXPECT_FALSE(inspected.contains("ContainerConfig"));  // not one of the members passed on

  auto history = call(client, {ipc::ImageHistoryParams{testing::kTestImage}});
  ASSERT_TRUE(history.is_array());
  ASSERT_FALSE(history.empty());
  EXPECT_TRUE(history[0].contains("CreatedBy"));

  // Tagging without a tag gives "latest"; with one, that tag.
  const std::string repo = unique("tag");
  EXPECT_TRUE(call(client, {ipc::TagImageParams{testing::kTestImage, repo, std::nullopt}}).is_null());
  EXPECT_TRUE(call(client, {ipc::TagImageParams{testing::kTestImage, repo, "v1"}}).is_null());
  EXPECT_TRUE(lists_tag(client, repo + ":latest"));
  EXPECT_TRUE(lists_tag(client, repo + ":v1"));

  // Both tags point to the image of kTestImage, which keeps its own name, so removing them only
  // untags it and leaves it for other tests. One removal goes without options and one with force,
  // to cover both forms.
  EXPECT_TRUE(call(client, {ipc::RemoveImageParams{repo + ":latest", std::nullopt}}).is_null());
  EXPECT_TRUE(call(client, {ipc::RemoveImageParams{repo + ":v1", ipc::RemoveImageOptions{.force = true}}}).is_null());
  EXPECT_FALSE(lists_tag(client, repo + ":latest"));
  EXPECT_FALSE(lists_tag(client, repo + ":v1"));
}

TEST(ImageOps, EngineRefusalsAreDockerErrors) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  const std::string missing = unique("missing") + ":none";
  // Four cases name an image that does not exist; the last has a real image but a repository name
  // with capitals and spaces, which the engine refuses.
  const ImageCall cases[] = {
      {ipc::InspectImageParams{missing}},
      {ipc::ImageHistoryParams{missing}},
      {ipc::TagImageParams{missing, "x", std::nullopt}},
      {ipc::RemoveImageParams{missing, std::nullopt}},
      {ipc::TagImageParams{testing::kTestImage, "Not A Repo", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto e = call_error(client, c);
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << e.what();
  }
  // This name would climb out of /images, and it must fail as a bad parameter, not as an engine
  // refusal like the cases above.
  EXPECT_EQ(call_error(client, {ipc::InspectImageParams{"../info"}}).kind(), CoreApiError::Kind::InvalidParam);
}

TEST(ImageOps, PruneWithAFilterThatMatchesNothing) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  // The label is one that no image should carry, so nothing is removed. Keep the filter: without
  // it this would delete the dangling images of the engine the test runs against.
  ipc::PruneImagesOptions options{ipc::FilterSet{{"label", {unique("prune") + "=1"}}}};
  EXPECT_EQ(call(client, {ipc::PruneImagesParams{options}}),
            (nlohmann::json{{"images_deleted", nlohmann::json::array()}, {"space_reclaimed", 0}}));
}

TEST(ImageOps, RequestsCarryExactlyTheirQueries) {
  // Answers are keyed by method and path, without the version prefix or the query, so one entry
  // serves both tag calls, and likewise both removals and both prunes.
  ScriptedEngine scripted({
      {"GET /images/json", {200, "[]"}},
      {"GET /images/search",
       {200, R"([{"name":"n","is_official":true,"is_automated":false,"star_count":3},)"
             R"({"name":"m","description":"d","is_official":false,"is_automated":true}])"}},
      {"POST /images/prune",
       {200, R"({"ImagesDeleted":[{"Untagged":"a:1"},{"Deleted":"sha256:b"}],"SpaceReclaimed":12})"}},
      {"POST /images/i/tag", {201, ""}},
      {"DELETE /images/i", {200, R"([{"Untagged":"i"}])"}},
  });
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));

  EXPECT_EQ(call(client, {ipc::ListImagesParams{}}), nlohmann::json::array());
  // The space in the term must be sent as %20. The first result has no description, and none may
  // be added on the way back.
  EXPECT_EQ(call(client, {ipc::SearchImagesParams{"a b"}}),
            nlohmann::json::parse(R"([{"name":"n","is_official":true,"is_automated":false,"star_count":3},)"
                                  R"({"name":"m","description":"d","is_official":false,"is_automated":true}])"));
  EXPECT_TRUE(call(client, {ipc::TagImageParams{"i", "r", std::nullopt}}).is_null());
  EXPECT_TRUE(call(client, {ipc::TagImageParams{"i", "r", "7"}}).is_null());
  EXPECT_TRUE(call(client, {ipc::RemoveImageParams{"i", std::nullopt}}).is_null());
  EXPECT_TRUE(call(client, {ipc::RemoveImageParams{"i", ipc::RemoveImageOptions{.force = true}}}).is_null());
  // Only the second entry has a Deleted id; the untagged one becomes an empty string, so the list
  // keeps two items.
  EXPECT_EQ(call(client, {ipc::PruneImagesParams{ipc::PruneImagesOptions{}}}),
            (nlohmann::json{{"images_deleted", {"", "sha256:b"}}, {"space_reclaimed", 12}}));
  // Only the request matters here: without options it must carry no filters.
  call(client, {ipc::PruneImagesParams{}});

  // One line for each call above, in the same order, so a call added or moved there needs the same
  // change here.
  const std::vector<std::string> expected = {
      "GET /v1.41/images/json",
      "GET /v1.41/images/search?term=a%20b&filters=%7B%7D",
      "POST /v1.41/images/i/tag?repo=r&tag=latest",
      "POST /v1.41/images/i/tag?repo=r&tag=7",
      "DELETE /v1.41/images/i",
      "DELETE /v1.41/images/i?force=true&noprune=false",
      "POST /v1.41/images/prune?filters=%7B%7D",
      "POST /v1.41/images/prune",
  };
  EXPECT_EQ(scripted.requests(), expected);
}

// Members missing from the prune reply must come out as [] and 0, so the caller finds both keys
// with usable values.
TEST(ImageOps, PruneAnswerWithoutListsGivesNothingReclaimed) {
  ScriptedEngine scripted({{"POST /images/prune", {200, "{}"}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  EXPECT_EQ(call(client, {ipc::PruneImagesParams{}}),
            (nlohmann::json{{"images_deleted", nlohmann::json::array()}, {"space_reclaimed", 0}}));
}

TEST(ImageOps, ImageReferenceTakesLatestByDefault) {
  EXPECT_EQ(image_ref_with_default_tag("alpine", std::nullopt), "alpine:latest");
  EXPECT_EQ(image_ref_with_default_tag("alpine", "3"), "alpine:3");
  // The name is not parsed, so a tag already in it stays and the new one is appended after it.
  EXPECT_EQ(image_ref_with_default_tag("alpine:3", "edge"), "alpine:3:edge");
}

}  // namespace
}  // namespace tidewharf::core::image
