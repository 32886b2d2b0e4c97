// Removal answers a scripted engine can give and the real one will not:
// containers whose removal fails.
#include <gtest/gtest.h>

#include <fstream>

#include "core/compose/operations.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::core::compose {
namespace {

using Scripted = testing::ScriptedEngine;

// Runs one removal of project "p" against a fresh scripted engine and returns the error text, or
// an empty string when nothing was thrown. The requests of an earlier call are overwritten, not
// added to.
std::string remove_error(const std::map<std::string, Scripted::Reply>& routes, const std::filesystem::path& stacks,
                         std::vector<std::string>* requests) {
  Scripted engine(routes);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path()));
  std::string error;
  try {
    testing::run_async(compose_remove(client, stacks, {"p", std::nullopt}));
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.code(), "other_error");
    error = e.what();
  }
  *requests = engine.requests();
  return error;
}

TEST(ComposeRemoval, FailedRemovalsAreErrorsAndKeepTheStack) {
  testing::TempDir stacks;
  std::filesystem::create_directories(stacks / "p");
  std::ofstream(stacks / "p" / "compose.yml") << "services: {}\n";
  const Scripted::Reply busy{500, R"({"message":"device or resource busy"})"};
  // Container a is paused and its removal succeeds; b is running, stops normally and then fails to
  // be removed. That makes one success and one failure, the mixed case.
  std::map<std::string, Scripted::Reply> routes = {
      {"GET /containers/json", {200, R"([{"Id":"a","State":"paused"},{"Id":"b","State":"running"}])"}},
      {"POST /containers/b/stop", {204, ""}},
      {"DELETE /containers/a", {204, ""}},
      {"DELETE /containers/b", busy},
      {"GET /networks", {200, "[]"}},
  };
  std::vector<std::string> requests;
  const auto partial = remove_error(routes, stacks.path(), &requests);
  // The first 64 characters end inside the word "container"; the next check picks up with "r b: ",
  // so together they show that b is the one reported.
  EXPECT_EQ(partial.substr(0, 64), "Removed 1 containers, but some failed: Failed to remove containe");
  EXPECT_NE(partial.find("r b: "), std::string::npos) << partial;
  EXPECT_NE(partial.find("device or resource busy"), std::string::npos) << partial;
  // The paused container is removed by force without a stop; v is false.
  std::vector<std::string> acts;
  // Copies each request because the path is edited: "DELETE /v1.43/containers/a" becomes "DELETE
  // /containers/a".
  for (std::string r : requests) {
    // Without the version prefix of the path.
    if (const auto at = r.find(" /v1."); at != std::string::npos) r.erase(at + 1, r.find('/', at + 2) - at - 1);
    if (r.rfind("GET", 0) != 0) acts.push_back(r);
  }
  // The three are the removal of a, then the stop and the removal of b.
  ASSERT_EQ(acts.size(), 3u);
  EXPECT_EQ(acts[0].substr(0, 21), "DELETE /containers/a?");
  EXPECT_NE(acts[0].find("force=true"), std::string::npos) << acts[0];
  EXPECT_NE(acts[0].find("v=false"), std::string::npos) << acts[0];
  EXPECT_EQ(acts[1].substr(0, 25), "POST /containers/b/stop?t");
  EXPECT_TRUE(std::filesystem::exists(stacks / "p" / "compose.yml"));

  // Now both removals fail, so the message has no "Removed" count and lists one failure per line.
  // The stack folder can be reused because the first round had to leave it in place.
  routes["DELETE /containers/a"] = busy;
  const auto none = remove_error(routes, stacks.path(), &requests);
  EXPECT_EQ(none.substr(0, 28), "Failed to remove container a");
  EXPECT_NE(none.find("\nFailed to remove container b"), std::string::npos) << none;
  EXPECT_TRUE(std::filesystem::exists(stacks / "p" / "compose.yml"));
}

}  // namespace
}  // namespace tidewharf::core::compose
