/*
 * Takes a request through all its steps against a scripted local server, then checks what fetch
 * turns down before anything is sent.
 */
#include "gui/plugins/http.hpp"

#include <gtest/gtest.h>

#include "gui/plugins/plugin_test_support.hpp"
#include "testing/scripted_http_server.hpp"

namespace tidewharf::gui::plugins {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Admits every URL used here, so a refusal under it comes from the scheme or the method and not
// from the scope.
const ScopeLists kAnyUrl{{"*"}, {}};

TEST(HttpPlugin, FetchesFromALoopbackServer) {
  PluginHome home;
  testing::ScriptedHttpServer server(201, "text/plain", "made", "X-Trace: 7\r\n");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/items?x=1";
  const ordered_json rid = home.call(
      "http", "fetch",
      {{"clientConfig",
        {{"method", "put"}, {"url", url}, {"headers", json::array({json::array({"X-Asked", "yes"})})}, {"data", {104, 105}}}}},
      kAnyUrl);
  const ordered_json response = home.call("http", "fetch_send", {{"rid", rid}}, kAnyUrl);
  EXPECT_EQ(response["status"], 201);
  EXPECT_EQ(response["statusText"], "Created");
  EXPECT_EQ(response["url"], url);
  // The server may send other headers too, so the expected pair is searched for rather than looked
  // up at a fixed place.
  bool traced = false;
  for (const auto& header : response["headers"]) traced = traced || (header[0] == "X-Trace" && header[1] == "7");
  EXPECT_TRUE(traced) << response.dump();
  // The numbers are the ASCII codes of "made", and the id is the one fetch_send returned, not the
  // one from fetch.
  EXPECT_EQ(home.call("http", "fetch_read_body", {{"rid", response["rid"]}}, kAnyUrl).dump(), "[109,97,100,101]");
  home.call("http", "fetch_cancel_body", {{"rid", response["rid"]}}, kAnyUrl);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The method was given as "put" and must arrive in upper case, with the query kept.
  EXPECT_EQ(requests[0].rfind("PUT /items?x=1 HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("X-Asked: yes\r\n"), std::string::npos);
  // The body bytes 104 and 105 are "hi", the last thing in the request.
  EXPECT_EQ(requests[0].substr(requests[0].size() - 2), "hi");
}

TEST(HttpPlugin, RefusesOtherSchemesAndUrlsOutsideTheScope) {
  PluginHome home;
  const auto fetch = [&](const std::string& url, const std::string& method, const ScopeLists& scope) {
    return home.refusal("http", "fetch", {{"clientConfig", {{"method", method}, {"url", url}, {"headers", json::array()}}}},
                        scope);
  };
  EXPECT_EQ(fetch("file:///etc/passwd", "GET", kAnyUrl), "url scheme not allowed: file");
  EXPECT_EQ(fetch("FILE:" + (home.data_dir() / "ipc.json").string(), "GET", kAnyUrl), "url scheme not allowed: file");
  EXPECT_EQ(fetch("gopher://127.0.0.1/", "GET", kAnyUrl), "url scheme not allowed: gopher");
  EXPECT_EQ(fetch("http://127.0.0.1/", "GET", ScopeLists{{"https://*"}, {}}),
            "url not allowed on the configured scope: http://127.0.0.1/");
  // The line break makes the method invalid. The message repeats it in upper case because the
  // conversion comes before the check.
  EXPECT_EQ(fetch("http://127.0.0.1/", "GET\r\nX-Injected: 1", kAnyUrl), "invalid HTTP method: GET\r\nX-INJECTED: 1");
}

}  // namespace
}  // namespace tidewharf::gui::plugins
