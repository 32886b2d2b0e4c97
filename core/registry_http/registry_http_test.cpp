/*
 * Checks the buffered registry client: how a status becomes text, what goes out and how the answer
 * is parsed, which failures surface as RegistryHttpError, and how connections are reused. Each
 * request is a coroutine that run_async drives to its end, so a server's records are read only
 * after the answer or the error is in. The connection and request counts add up over a test, so
 * its sends must keep their order.
 */
#include "core/registry_http/registry_http.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "testing/async.hpp"
#include "testing/release_feed.hpp"
#include "testing/scripted_http_server.hpp"

namespace tidewharf::core::registry_http {
namespace {

TEST(RegistryHttp, StatusTexts) {
  const std::vector<std::pair<unsigned, std::string>> statuses = {
      {404, "404 Not Found"}, {401, "401 Unauthorized"}, {500, "500 Internal Server Error"},
      {999, "999 <unknown status code>"}};
  for (const auto& [status, text] : statuses) EXPECT_EQ(status_text(status), text);
}

TEST(RegistryHttp, SendsHeadersAndBasicLoginAndReadsTheAnswer) {
  // The extra header has blanks before, inside and after its value: the outer ones must go and the
  // inner one stay.
  testing::ScriptedHttpServer server(200, "application/json", "{\"token\":\"t\"}", "X-Extra:  spaced value \r\n");
  const auto client = registry_http_client();
  const auto response = testing::run_async(client.send(
      {.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/token?scope=repository:a/b:pull",
       .headers = {{"Accept", "application/json"}},
       .basic = std::pair<std::string, std::string>{"user", "pass"}}));
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "{\"token\":\"t\"}");
  EXPECT_EQ(response.header("x-extra"), "spaced value");
  EXPECT_FALSE(response.header("Docker-Content-Digest"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /token?scope=repository:a/b:pull HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("Accept: application/json\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos) << requests[0];
}

TEST(RegistryHttp, NoListenerAndTimeOutAreClientErrors) {
  const auto client = registry_http_client({.timeout = std::chrono::milliseconds(300)});
  // A failed connect and the 300 ms limit both end in the same error type, so either outcome
  // passes here.
  EXPECT_THROW(testing::run_async(client.send({.url = "http://127.0.0.1:1/v2/"})), RegistryHttpError);
  EXPECT_THROW(testing::run_async(client.send({.url = "not a url"})), RegistryHttpError);
}

// Kept connections carry the later requests of the client and of its
// copies, and each request is still put to the peer check on the
// connection it reuses.
TEST(RegistryHttp, IdleConnectionsCarryLaterRequestsWithTheirPeerCheck) {
  testing::ReleaseFeed feed;
  feed.route("/v2/a/manifests/1", {.extra_head = "Docker-Content-Digest: sha256:1\r\n"});
  const RegistryHttpRequest head{.method = "HEAD", .url = feed.web_base() + "/v2/a/manifests/1"};
  const auto keeping = registry_http_client({.ca_file = feed.ca_file().string(), .idle_connections = 2});
  const RegistryHttpClient copy = keeping;
  for (const auto* client : {&keeping, &copy, &keeping}) {
    const auto response = testing::run_async(client->send(head));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.header("Docker-Content-Digest"), "sha256:1");
  }
  // The three sends run one after another, so the connection is idle again each time and the copy
  // finds it too.
  EXPECT_EQ(feed.connections(), 1u);
  auto refused = head;
  refused.accept_peer = [](const ConnectionEnds&) { return false; };
  try {
    testing::run_async(keeping.send(refused));
    ADD_FAILURE() << "a refused peer was asked";
  } catch (const RegistryHttpError& e) {
    EXPECT_STREQ(e.what(), kPeerRefused);
  }
  // Still the three accepted requests: the refused one never reached the server, although its
  // connection was already open.
  EXPECT_EQ(feed.requests().size(), 3u);

  const auto fresh = registry_http_client({.ca_file = feed.ca_file().string()});
  for (int i = 0; i < 2; ++i) EXPECT_EQ(testing::run_async(fresh.send(head)).status, 200u);
  // One kept connection plus one for each of the two fresh sends; the refused request therefore
  // opened none.
  EXPECT_EQ(feed.connections(), 3u);
}

}  // namespace
}  // namespace tidewharf::core::registry_http
