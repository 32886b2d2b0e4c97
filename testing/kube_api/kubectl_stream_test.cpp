#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using KubectlStream = KubectlTest;

TEST_F(KubectlStream, LogsWithEveryOption) {
  standin_.seed(pod("default", "web", {}, "Running", {"app", "proxy"}));
  standin_.api().append_log("default", "web", "app", "one\ntwo\nthree\n");
  standin_.api().append_log("default", "web", "proxy", "proxied\n");
  // The last argument files the line under the container's previous instance, so the plain reads
  // below still see three lines and --previous sees just this one.
  standin_.api().append_log("default", "web", "app", "before the restart\n", true);

  // With two containers in the pod there is no single one to fall back on, so the request must
  // name one; the error lists them in pod order.
  auto unnamed = kubectl({"logs", "web"});
  EXPECT_NE(unnamed.exit_code, 0);
  EXPECT_THAT(
      unnamed.err,
      HasSubstr("a container name must be specified for pod web, choose one of: [app proxy]"));
  EXPECT_EQ(kubectl_ok({"logs", "web", "-c", "app"}), "one\ntwo\nthree\n");
  EXPECT_EQ(kubectl_ok({"logs", "web", "-c", "app", "--tail=2"}), "two\nthree\n");
  EXPECT_EQ(kubectl_ok({"logs", "web", "-c", "proxy"}), "proxied\n");
  EXPECT_EQ(kubectl_ok({"logs", "web", "-c", "app", "--previous"}), "before the restart\n");
  // The limit counts bytes, not lines: "one\n" takes four and leaves two for "tw".
  EXPECT_EQ(kubectl_ok({"logs", "web", "-c", "app", "--limit-bytes=6"}), "one\ntw");
  EXPECT_THAT(kubectl_ok({"logs", "web", "-c", "app", "--timestamps", "--tail=1"}),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{9}Z three\n"));

  auto follow = kubectl_background({"logs", "-f", "web", "-c", "app"});
  // Waiting for the last stored line first shows that the follow is past the old content, so the
  // next line can reach it only as a live addition.
  ASSERT_TRUE(follow->wait_for("three\n")) << follow->output();
  standin_.api().append_log("default", "web", "app", "appended later\n");
  EXPECT_TRUE(follow->wait_for("appended later\n")) << follow->output();
  // The pod going ends the follow.
  kubectl_ok({"delete", "pod", "web"});
  EXPECT_EQ(follow->wait(), 0);
}

TEST_F(KubectlStream, WatchSeesPodsComeAndGo) {
  standin_.seed(pod("default", "old"));
  auto watch = kubectl_background({"get", "pods", "--watch", "-o", "name"});
  // Once old is printed the initial list is done, and new has to come through the watch.
  ASSERT_TRUE(watch->wait_for("pod/old\n")) << watch->output();
  standin_.seed(pod("default", "new"));
  ASSERT_TRUE(watch->wait_for("pod/new\n")) << watch->output();
  kubectl_ok({"delete", "pod", "new"});
  EXPECT_TRUE(watch->wait_for("pod/new\n")) << watch->output();
}

TEST_F(KubectlStream, RawWatchesFromAVersionAndTooOld) {
  auto created = standin_.seed(pod("default", "a"));
  // This version is from before b existed. A watch that starts there reports later changes only,
  // so b appears and a does not.
  std::string version = created["metadata"]["resourceVersion"];
  standin_.seed(pod("default", "b"));
  // timeoutSeconds=1 makes the server end the watch; without it this call would not return.
  auto from_version = kubectl_ok(
      {"get", "--raw",
       "/api/v1/namespaces/default/pods?watch=1&timeoutSeconds=1&resourceVersion=" + version});
  EXPECT_THAT(from_version, HasSubstr("\"type\":\"ADDED\""));
  EXPECT_THAT(from_version, HasSubstr("\"name\":\"b\""));
  EXPECT_THAT(from_version, Not(HasSubstr("\"name\":\"a\"")));

  // No version is given, so the watch begins with the pods that exist. It therefore reports c
  // whether it opens before or after c is seeded, and b, which has no app label, must stay out.
  auto bookmarked = kubectl_background(
      {"get", "--raw",
       "/api/v1/namespaces/default/pods?watch=1&allowWatchBookmarks=true&labelSelector=app%3Dweb"});
  standin_.seed(pod("default", "c", {{"app", "web"}}));
  // Seeing c proves the watch is open before the bookmarks are sent.
  ASSERT_TRUE(bookmarked->wait_for("\"name\":\"c\"")) << bookmarked->output();
  standin_.api().send_bookmarks();
  EXPECT_TRUE(bookmarked->wait_for("\"type\":\"BOOKMARK\"")) << bookmarked->output();
  EXPECT_THAT(bookmarked->output(), Not(HasSubstr("\"name\":\"b\"")))
      << "the selector let another pod through";

  standin_.expire_continue_tokens();
  // An outdated version is reported inside the stream, as one ERROR event with code 410, so
  // kubectl itself succeeds. Parsing the whole output as one document also requires that nothing
  // follows the event.
  auto too_old = kubectl_ok({"get", "--raw", "/api/v1/pods?watch=1&resourceVersion=" + version});
  auto event = nlohmann::json::parse(too_old);
  EXPECT_EQ(event["type"], "ERROR");
  EXPECT_EQ(event["object"]["code"], 410);
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
