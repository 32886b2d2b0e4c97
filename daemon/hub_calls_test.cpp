// The Docker Hub methods through a running daemon whose hub is a stand-in,
// asked with curl: the requests the daemon makes, its camelCase answers and
// the errors it maps.

#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/notification_receiver.hpp"

namespace tidewharf::daemon {
namespace {

using Json = nlohmann::json;
using test_support::Daemon;
using testing::NotificationReceiver;

using Answer = test_support::CurlAnswer;

// Posts one call with its params and confirm set to false. With host_header the request also names
// the host LOCALHOST, which the hub methods refuse; otherwise no host is passed.
Answer curl_call(const core::rpc::DaemonClient& daemon, const std::string& method, const Json& params,
                 bool host_header = false) {
  return test_support::curl_post(daemon, "/v1/call/" + method, Json{{"params", params}, {"confirm", false}},
                                 host_header ? std::optional<std::string>("LOCALHOST") : std::nullopt);
}

TEST(DaemonHubCalls, AskTheHubAndMapItsAnswers) {
  // The routes name paths without a query, while the recorded targets checked at the end carry it.
  // The busy and slow repositories both answer 429 and differ only in the Retry-After header.
  NotificationReceiver hub({
      {"GET /v2/search/repositories/",
       {200, R"({"count":1,"next":null,"results":[{"repo_name":"library/nginx","star_count":10,"pull_count":5}]})"}},
      {"GET /v2/repositories/library/nginx/tags/",
       {200, R"({"results":[{"name":"1.25","full_size":7,"images":[{"architecture":"amd64","variant":null}]}]})"}},
      {"GET /v2/repositories/library/gone/", {404, "{}"}},
      {"GET /v2/repositories/library/busy/", {429, "", "Retry-After: 30\r\n"}},
      {"GET /v2/repositories/library/slow/", {429, ""}},
      {"GET /v2/repositories/library/broken/", {500, "no"}},
  });
  testing::TempDir dir("tw-hub-daemon");
  // The base URL carries the /v2 prefix, so the daemon adds only the rest of each path. The idle
  // timeout of an hour keeps the daemon from ending by itself during the test.
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}, {"TIDEWHARF_HUB_BASE_URL", hub.base_url() + "/v2"}},
                dir / "daemon.stderr");
  const auto client = test_support::served_client(dir.path(), daemon);

  // No page or page size is given here; the recorded request shows the defaults, page 1 and 25
  // entries.
  const Answer found = curl_call(client, "hub_search", {{"query", "nginx"}});
  EXPECT_EQ(found.status, 200);
  // Fields the hub left out come back as null and not as missing keys. The bodies are compared as
  // text, so the key order counts too.
  EXPECT_EQ(found.body, R"({"count":1,"next":null,"previous":null,"results":[{"isAutomated":null,"isOfficial":null,)"
                        R"("pullCount":5,"repoName":"library/nginx","shortDescription":null,"starCount":10}]})");
  // The page size of 5 must reach the hub as page_size=5. The image's variant, which the hub
  // sends, does not appear in the answer.
  const Answer tags = curl_call(client, "hub_image_tags", {{"namespace", "library"}, {"name", "nginx"}, {"pageSize", 5}});
  EXPECT_EQ(tags.body, R"({"count":null,"next":null,"previous":null,"results":[{"digest":null,"fullSize":7,)"
                       R"("images":[{"architecture":"amd64","os":null,"size":null}],"lastUpdated":null,"name":"1.25"}]})");

  struct Case {
    // Serves both as the repository name in the request and as the label of a failed status check.
    std::string name;
    int status;
    std::string body;
  };
  // A 404 and a 429 keep their status, while the hub's 500 becomes a 502 with the original number
  // in the details. The wait of 30 seconds is passed on when the hub names one; without it the
  // details are left out altogether. The name with a space is refused as invalid input.
  const Case cases[] = {
      {"gone", 404, R"({"error":{"code":"hub_not_found","message":"docker hub returned 404"}})"},
      {"busy", 429,
       R"({"error":{"code":"hub_rate_limited","details":{"retry_after_secs":30},"message":"docker hub rate limited"}})"},
      {"slow", 429, R"({"error":{"code":"hub_rate_limited","message":"docker hub rate limited"}})"},
      {"broken", 502,
       R"({"error":{"code":"hub_unexpected_status","details":{"upstream_status":500},"message":"docker hub returned 500"}})"},
      {"a b", 400, R"({"error":{"code":"hub_invalid_input","message":"invalid segment: a b"}})"},
  };
  for (const auto& c : cases) {
    const Answer a = curl_call(client, "hub_image_detail", {{"namespace", "library"}, {"name", c.name}});
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body);
  }
  // This refusal has a plain string as its error, unlike the coded objects above.
  const Answer headed = curl_call(client, "hub_search", {{"query", "x"}}, true);
  EXPECT_EQ(headed.status, 400);
  EXPECT_EQ(headed.body, R"({"error":"host header is not allowed for this rpc"})");

  const auto requests = hub.requests();
  // Six requests: the search, the tags, and one each for gone, busy, slow and broken. The invalid
  // name and the call with a host header never reached the hub, and no failed request was tried
  // again.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].target, "/v2/search/repositories/?query=nginx&page=1&page_size=25");
  EXPECT_EQ(requests[1].target, "/v2/repositories/library/nginx/tags/?page=1&page_size=5&ordering=last_updated");
  // An interrupt must end the daemon in order, with exit code 0.
  daemon.signal(SIGINT);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

}  // namespace
}  // namespace tidewharf::daemon
