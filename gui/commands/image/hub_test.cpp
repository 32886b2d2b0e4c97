#include "gui/commands/image/hub.hpp"

#include <gtest/gtest.h>

#include "gui/commands/engine_command_test_support.hpp"
#include "testing/notification_receiver.hpp"

namespace tidewharf::gui::commands {
namespace {

using test_support::EngineCommands;
using testing::NotificationReceiver;

// Hub commands go through the handler without an engine, to the stand-in's
// API root.
void point_at_hub(EngineCommands& calls, const NotificationReceiver& hub) {
  calls.context().state.docker_hub_api_base->value = hub.base_url() + "/v2";
}

TEST(HubCommands, AnswersInSnakeCaseWithEveryKeyWhicheverFormTheHubUsed) {
  NotificationReceiver hub({
      {"GET /v2/search/repositories/",
       {200, R"({"results":[{"repoName":"nginx","star_count":9,"isOfficial":true}],"count":1})"}},
      {"GET /v2/repositories/library/nginx/", {200, R"({"name":"nginx","fullDescription":"d","is_private":false})"}},
      {"GET /v2/repositories/library/nginx/tags/",
       {200, R"({"results":[{"name":"1","fullSize":5,"images":[{"architecture":"amd64","size":3}]}],"next":"n"})"}},
  });
  EngineCommands calls("/nonexistent/engine.sock");
  point_at_hub(calls, hub);
  EXPECT_EQ(calls.answer("search_hub_images", {{"query", "web server"}, {"pageSize", 5}}).text,
            R"({"results":[{"repo_name":"nginx","short_description":null,"star_count":9,"pull_count":null,)"
            R"("is_official":true,"is_automated":null}],"count":1,"next":null,"previous":null})");
  EXPECT_EQ(calls.answer("get_hub_image_detail", {{"namespace", "library"}, {"name", "nginx"}}).text,
            R"({"name":"nginx","namespace":null,"description":null,"full_description":"d","star_count":null,)"
            R"("pull_count":null,"last_updated":null,"is_private":false})");
  EXPECT_EQ(calls.answer("get_hub_image_tags", {{"namespace", "library"}, {"name", "nginx"}, {"page", 2}}).text,
            R"({"results":[{"name":"1","digest":null,"full_size":5,"last_updated":null,)"
            R"("images":[{"architecture":"amd64","os":null,"size":3}]}],"count":null,"next":"n","previous":null})");
  const auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].target, "/v2/search/repositories/?query=web+server&page=1&page_size=5");
  EXPECT_EQ(requests[2].target, "/v2/repositories/library/nginx/tags/?page=2&page_size=25&ordering=last_updated");
}

TEST(HubCommands, FailuresAreOtherErrorsAndBadSegmentsSendNothing) {
  NotificationReceiver hub({
      {"GET /v2/repositories/library/gone/", {404, "{}"}},
      {"GET /v2/repositories/library/busy/", {429, ""}},
      {"GET /v2/repositories/library/odd/", {200, R"({"name":5})"}},
  });
  EngineCommands calls("/nonexistent/engine.sock");
  point_at_hub(calls, hub);
  struct Case {
    nlohmann::json args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"namespace", "library"}, {"name", "gone"}}, R"({"type":"Other","message":"docker hub returned 404"})"},
      {{{"namespace", "library"}, {"name", "busy"}}, R"({"type":"Other","message":"docker hub rate limited"})"},
      {{{"namespace", "library"}, {"name", "odd"}},
       R"({"type":"Other","message":"docker hub returned an unexpected response shape: )"},
      {{{"namespace", ".."}, {"name", "x"}}, R"({"type":"Other","message":"invalid input: invalid segment: .."})"},
      {{{"namespace", "library"}, {"name", "a/b"}}, R"({"type":"Other","message":"invalid input: invalid segment: a/b"})"},
      {{{"namespace", "library"}}, R"("command get_hub_image_detail missing required key name")"},
  };
  for (const auto& c : cases) {
    const auto got = calls.answer("get_hub_image_detail", c.args);
    EXPECT_FALSE(got.resolved) << c.args;
    EXPECT_EQ(got.text.rfind(c.answer, 0), 0U)
        << c.args << ": " << got.text;
  }
  EXPECT_EQ(hub.requests().size(), 3U);
  const auto negative = calls.answer("search_hub_images", {{"query", "x"}, {"page", -1}});
  EXPECT_NE(negative.text.find("invalid args `page` for command `search_hub_images`"), std::string::npos) << negative.text;
}

}  // namespace
}  // namespace tidewharf::gui::commands
