// The list-then-watch and the line reading under it, against the stand-in
// API server.

#include "core/k8s/api/watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/k8s/api/line_reader.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "testing/kube_api/standin_client.hpp"

namespace tidewharf::core::k8s::api {
namespace {

using nlohmann::json;
using ::tidewharf::testing::kube_api::Fault;

const ResourceType kConfigMaps{"", "v1", "configmaps", true};

class WatcherTest : public ::tidewharf::testing::kube_api::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})"));
  }
  void seed_map(const std::string& name, const std::string& value = "1") {
    standin().seed({{"apiVersion", "v1"},
                    {"kind", "ConfigMap"},
                    {"metadata", {{"name", name}, {"namespace", "shop"}}},
                    {"data", {{"v", value}}}});
  }
  std::string name_of(const json& object) { return object["metadata"]["name"].get<std::string>(); }
  // The queries of the requests to the config maps since the last clear.
  std::vector<std::string> map_queries() {
    std::vector<std::string> out;
    for (const auto& r : standin().requests())
      if (r.path == "/api/v1/namespaces/shop/configmaps") out.push_back(r.query);
    return out;
  }
  Watcher watcher(KubeClient client, std::uint32_t page = 500, std::uint32_t timeout = 290) {
    WatchSettings settings;
    settings.page_size = page;
    settings.timeout_seconds = timeout;
    return Watcher(std::move(client), kConfigMaps, std::string("shop"), settings);
  }
};

TEST_F(WatcherTest, ListsInPagesThenWatchesFromTheListsVersion) {
  for (const char* name : {"a", "b", "c"}) seed_map(name);
  KubeClient c = client();
  Watcher w = watcher(c, 2);
  standin().clear_requests();
  EXPECT_EQ(name_of(run(w.next())), "a");
  EXPECT_EQ(name_of(run(w.next())), "b");
  EXPECT_EQ(name_of(run(w.next())), "c");
  const auto list_version = standin().object("", "configmaps", "shop", "c")->at("metadata").at("resourceVersion");

  // A change comes again, a deletion not at all, an addition after it.
  json changed = *standin().object("", "configmaps", "shop", "a");
  changed["data"]["v"] = "2";
  run(replace_object(c, kConfigMaps, std::string("shop"), "a", changed));
  run(delete_object(c, kConfigMaps, std::string("shop"), "b"));
  seed_map("d");
  json again = run(w.next());
  EXPECT_EQ(name_of(again), "a");
  EXPECT_EQ(again["data"]["v"], "2");
  EXPECT_EQ(name_of(run(w.next())), "d");

  const auto queries = map_queries();
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0], "limit=2");
  EXPECT_TRUE(queries[1].starts_with("limit=2&continue=")) << queries[1];
  EXPECT_EQ(queries[2], "watch=1&resourceVersion=" + list_version.get<std::string>() +
                            "&allowWatchBookmarks=true&timeoutSeconds=290");
}

TEST_F(WatcherTest, AnEndedWatchReopensFromTheLastVersion) {
  Fault ends;  // the list takes one use, the first watch the other
  ends.path = "/api/v1/namespaces/shop/configmaps";
  ends.watch_events = 1;
  ends.times = 2;
  standin().add_fault(ends);
  Watcher w = watcher(client());
  seed_map("a");
  EXPECT_EQ(name_of(run(w.next())), "a");  // from the list
  seed_map("b");
  EXPECT_EQ(name_of(run(w.next())), "b");  // the first watch, which then ends
  seed_map("c");
  EXPECT_EQ(name_of(run(w.next())), "c");  // the second: no "b" again
  const auto b_version = standin().object("", "configmaps", "shop", "b")->at("metadata").at("resourceVersion");
  const auto queries = map_queries();
  ASSERT_GE(queries.size(), 3u);
  EXPECT_NE(queries[2].find("resourceVersion=" + b_version.get<std::string>() + "&"), std::string::npos)
      << queries[2];
}

TEST_F(WatcherTest, AVersionTheServerDroppedListsAgain) {
  Fault ends;  // the list takes one use, the first watch the other
  ends.path = "/api/v1/namespaces/shop/configmaps";
  ends.watch_events = 1;
  ends.times = 2;
  standin().add_fault(ends);
  seed_map("a");
  Watcher w = watcher(client());
  EXPECT_EQ(name_of(run(w.next())), "a");
  seed_map("b");
  EXPECT_EQ(name_of(run(w.next())), "b");
  // Later changes, then the history dropped: the reopened watch gets an
  // ERROR 410, and the list comes again.
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"other"}})"));
  standin().expire_continue_tokens();
  EXPECT_EQ(name_of(run(w.next())), "a");
  EXPECT_EQ(name_of(run(w.next())), "b");
  const auto queries = map_queries();
  EXPECT_EQ(std::count(queries.begin(), queries.end(), "limit=500"), 2) << ::testing::PrintToString(queries);
}

TEST_F(WatcherTest, AnExpiredPageTokenStartsTheListOver) {
  for (const char* name : {"a", "b"}) seed_map(name);
  Watcher w = watcher(client(), 1);
  EXPECT_EQ(name_of(run(w.next())), "a");
  standin().expire_continue_tokens();
  EXPECT_EQ(name_of(run(w.next())), "a");
  EXPECT_EQ(name_of(run(w.next())), "b");
}

TEST_F(WatcherTest, FailuresEndIt) {
  // A connection cut inside the watch's body (the list passes the first
  // fault, which changes nothing).
  Fault pass;
  pass.path = "/api/v1/namespaces/shop/configmaps";
  pass.times = 1;
  Fault cut = pass;
  cut.cut_after = 10;
  standin().add_fault(pass);
  standin().add_fault(cut);
  seed_map("a");
  {
    Watcher w = watcher(client());
    EXPECT_EQ(name_of(run(w.next())), "a");
    seed_map("b");
    EXPECT_EQ(error_of(w.next()).kind(), KubeError::Kind::Transport);
  }
  // A refused list, and a namespace the path cannot hold.
  standin().clear_faults();
  Fault refused;
  refused.path = "/api/v1/namespaces/shop/configmaps";
  refused.status = 403;
  refused.times = 1;
  standin().add_fault(refused);
  Watcher forbidden = watcher(client());
  EXPECT_EQ(error_of(forbidden.next()).http_code(), 403u);
  Watcher empty(client(), kConfigMaps, std::string(""));
  EXPECT_EQ(error_of(empty.next()).kind(), KubeError::Kind::BuildRequest);

  // Answers of the wrong shape are the client's errors too: a page token
  // that is no text, and an ERROR event whose Status fields are none.
  standin().clear_faults();
  Fault numbered;
  numbered.path = "/api/v1/namespaces/shop/configmaps";
  numbered.body = R"({"kind":"ConfigMapList","apiVersion":"v1","metadata":{"continue":5},"items":[]})";
  numbered.times = 1;
  standin().add_fault(numbered);
  Watcher paged = watcher(client());
  EXPECT_EQ(error_of(paged.next()).kind(), KubeError::Kind::Decode);
  standin().add_fault(pass);
  Fault odd = numbered;
  odd.body = R"({"type":"ERROR","object":{"kind":"Status","status":5,"message":{"m":1},"reason":[],"code":500}})"
             "\n";
  standin().add_fault(odd);
  Watcher erred = watcher(client());
  EXPECT_EQ(name_of(run(erred.next())), "a");
  EXPECT_EQ(name_of(run(erred.next())), "b");
  const KubeError error = error_of(erred.next());
  EXPECT_EQ(error.http_code(), 500u);
  ASSERT_TRUE(error.status());
  EXPECT_EQ(error.status()->message, "");
}

TEST_F(WatcherTest, AQuietScopeStaysOpenPastTheReadTimeOut) {
  ClientConfig config = config_for("token");
  config.io_timeout = std::chrono::milliseconds(1500);
  Watcher w = watcher(client(config), 500, 1);
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    seed_map("late");
  });
  json object = run(w.next());
  later.join();
  EXPECT_EQ(name_of(object), "late");
  EXPECT_GE(map_queries().size(), 3u) << "the server's end reopened the watch";
}

TEST_F(WatcherTest, LogLinesAndAQuietFollow) {
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web","namespace":"shop"},
    "spec":{"containers":[{"name":"main","image":"x"}]}})"));
  standin().api().append_log("shop", "web", "main", "one\r\ntwo\n");
  ClientConfig config = config_for("token");
  config.io_timeout = std::chrono::milliseconds(500);
  KubeClient c = client(config);
  QueryParams follow{{"follow", "true"}};
  KubeLineReader lines(run(stream_pod_log(c, "shop", "web", follow, true)));
  EXPECT_EQ(run(lines.next()), std::optional<std::string>("one"));
  EXPECT_EQ(run(lines.next()), std::optional<std::string>("two"));
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    standin().api().append_log("shop", "web", "main", "three\n");
  });
  auto third = run(lines.next());
  later.join();
  EXPECT_EQ(third, std::optional<std::string>("three"));

  // Without leave to be quiet, the same wait is a time-out.
  KubeLineReader strict(run(stream_pod_log(c, "shop", "web", follow, false)));
  run(strict.next());
  run(strict.next());
  run(strict.next());
  EXPECT_EQ(error_of(strict.next()).kind(), KubeError::Kind::Timeout);

  // A line that is not UTF-8 fails after the good ones.
  standin().api().append_log("shop", "web", "main", "\xff\xfe\n");
  QueryParams once;
  KubeLineReader bad(run(stream_pod_log(c, "shop", "web", once, false)));
  for (int i = 0; i < 3; ++i) run(bad.next());
  EXPECT_EQ(error_of(bad.next()).kind(), KubeError::Kind::Decode);
}

}  // namespace
}  // namespace tidewharf::core::k8s::api
