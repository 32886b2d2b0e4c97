#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class KubectlRead : public KubectlTest {
 protected:
  void SetUp() override {
    KubectlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    standin_.seed(namespace_object("shop"));
    standin_.seed(pod("default", "web-1", {{"app", "web"}}));
    standin_.seed(pod("default", "web-2", {{"app", "web"}}, "Pending"));
    // db-1 is given no phase; the status.phase=Running case further down counts on the helper's
    // default being Running.
    standin_.seed(pod("shop", "db-1", {{"app", "db"}, {"tier", "data"}}));
    standin_.seed(pod("shop", "cart", {{"app", "web"}}, "Failed"));
  }
};

// A final newline adds no empty element: "a\nb\n" gives two lines, so the table sizes below count
// the header and the rows alone.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(KubectlRead, VersionAndNamespaces) {
  auto version = nlohmann::json::parse(kubectl_ok({"version", "-o", "json"}));
  EXPECT_EQ(version["serverVersion"]["gitVersion"], "v1.20.2");

  auto table = lines(kubectl_ok({"get", "ns"}));
  ASSERT_FALSE(table.empty());
  EXPECT_THAT(table[0], ::testing::MatchesRegex("NAME +STATUS +AGE"));
  // The newlines at both ends pin a whole row, and the trailing "s" holds only while the
  // namespace's age is still printed in seconds.
  EXPECT_THAT(kubectl_ok({"get", "ns"}), ::testing::ContainsRegex("\nshop +Active +[0-9]+s\n"));
}

TEST_F(KubectlRead, ListsEveryPodInChunks) {
  // Four pods at two per chunk make kubectl follow a continue token and join the pages; a pod lost
  // or repeated at the border breaks the exact match below.
  auto list =
      nlohmann::json::parse(kubectl_ok({"get", "pods", "-A", "-o", "json", "--chunk-size=2"}));
  std::vector<std::string> names;
  for (const auto& item : list["items"]) names.push_back(item["metadata"]["name"]);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("web-1", "web-2", "db-1", "cart"));

  auto first = nlohmann::json::parse(kubectl_ok({"get", "--raw", "/api/v1/pods?limit=3"}));
  EXPECT_EQ(first["items"].size(), 3u);
  // The second page must use the limit and token of the first: 3 pods, then the 1 left over. The
  // last page carries no token, which is how a client knows to stop.
  std::string token = first["metadata"]["continue"];
  auto rest =
      nlohmann::json::parse(kubectl_ok({"get", "--raw", "/api/v1/pods?limit=3&continue=" + token}));
  EXPECT_EQ(rest["items"].size(), 1u);
  EXPECT_FALSE(rest["metadata"].contains("continue"));

  // The same token worked a moment ago, so the failure that follows comes from the expiry and not
  // from a malformed token.
  standin_.expire_continue_tokens();
  auto expired = kubectl({"get", "--raw", "/api/v1/pods?limit=3&continue=" + token});
  EXPECT_NE(expired.exit_code, 0);
  EXPECT_THAT(expired.err, HasSubstr("The provided continue parameter is too old"));
}

TEST_F(KubectlRead, PlainTableOfPods) {
  auto table = lines(kubectl_ok({"get", "pods"}));
  // Without -A only the default namespace is listed: a header, web-1 and web-2.
  ASSERT_EQ(table.size(), 3u) << kubectl_ok({"get", "pods"});
  EXPECT_THAT(table[0], ::testing::MatchesRegex("NAME +READY +STATUS +RESTARTS +AGE"));
  EXPECT_THAT(table[1], ::testing::MatchesRegex("web-1 +0/1 +Running +0 +[0-9]+s"));
  EXPECT_THAT(table[2], ::testing::MatchesRegex("web-2 +0/1 +Pending +0 +[0-9]+s"));
  EXPECT_THAT(kubectl_ok({"get", "pods", "-A"}),
              ::testing::ContainsRegex("\nshop +cart +0/1 +Failed"));
}

TEST_F(KubectlRead, SelectsByLabelsAndFields) {
  struct Case {
    std::vector<std::string> selector;
    std::vector<std::string> names;
  };
  // Expected names are in alphabetical order because the command sorts by name and the vectors are
  // compared element by element. In "app in (db, none),tier" the comma inside the parentheses
  // separates values, while the one after them starts a second term, which asks that the label
  // tier exists. "!tier" asks that it is absent.
  const std::vector<Case> cases = {
      {{"-l", "app=web"}, {"pod/cart", "pod/web-1", "pod/web-2"}},
      {{"-l", "app!=web"}, {"pod/db-1"}},
      {{"-l", "app in (db, none),tier"}, {"pod/db-1"}},
      {{"-l", "!tier,app notin (db)"}, {"pod/cart", "pod/web-1", "pod/web-2"}},
      {{"--field-selector", "status.phase=Running"}, {"pod/db-1", "pod/web-1"}},
      {{"--field-selector", "metadata.namespace=shop,status.phase!=Failed"}, {"pod/db-1"}},
      {{"--field-selector", "metadata.name==web-2"}, {"pod/web-2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"get", "pods", "-A", "-o", "name", "--sort-by=.metadata.name"};
    args.insert(args.end(), c.selector.begin(), c.selector.end());
    EXPECT_EQ(lines(kubectl_ok(args)), c.names) << c.selector.back();
  }

  auto unknown = kubectl({"get", "pods", "--field-selector", "spec.image=busybox"});
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_THAT(unknown.err, HasSubstr("field label not supported: spec.image"));
  // An escaped "," stays in the value instead of starting a term of its
  // own (which would leave only the failed pod).
  auto escaped = nlohmann::json::parse(kubectl_ok(
      {"get", "--raw",
       "/api/v1/pods?fieldSelector=metadata.name!%3Dweb-1%5C%2Cstatus.phase%5C%3DFailed"}));
  // Decoded, the selector is metadata.name!=web-1\,status.phase\=Failed, one term whose value is
  // "web-1,status.phase=Failed". No pod has that name, so the inequality holds for all four.
  EXPECT_EQ(escaped["items"].size(), 4u);
  // Decodes to metadata.name=a=b. A second "=" without a backslash is refused rather than read as
  // part of the value.
  auto unescaped = kubectl({"get", "--raw", "/api/v1/pods?fieldSelector=metadata.name%3Da%3Db"});
  EXPECT_THAT(unescaped.err, HasSubstr("invalid field selector"));
}

TEST_F(KubectlRead, MissingThingsAreNotFound) {
  auto missing = kubectl({"get", "pod", "nope"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_THAT(missing.err, HasSubstr("Error from server (NotFound): pods \"nope\" not found"));
  auto unknown_kind = kubectl({"get", "--raw", "/apis/apps/v1/widgets"});
  EXPECT_THAT(unknown_kind.err, HasSubstr("NotFound"));
  EXPECT_THAT(kubectl_ok({"api-resources", "--api-group=apps", "-o", "name"}),
              HasSubstr("deployments.apps"));
  EXPECT_THAT(kubectl_ok({"api-versions"}), Not(HasSubstr("widgets")));
}

TEST_F(KubectlRead, DiscoveryCanBeEdited) {
  // Asks the server again on each call through --raw, so an edit made between two calls shows in
  // the next answer.
  auto preferred = [&] {
    auto group = nlohmann::json::parse(kubectl_ok({"get", "--raw", "/apis/autoscaling"}));
    return group["preferredVersion"]["version"].get<std::string>();
  };
  EXPECT_EQ(preferred(), "v2");
  standin_.api().prefer_version("autoscaling", "v1");
  EXPECT_EQ(preferred(), "v1");
  // Removing the version that was just made the preferred one also shows that the group falls back
  // to v2 instead of naming a version it no longer serves.
  standin_.api().remove_group_version("autoscaling", "v1");
  EXPECT_EQ(preferred(), "v2");
  auto versions = kubectl_ok({"api-versions"});
  // The newline ends the match at the full version, so a longer name such as autoscaling/v2beta1
  // would not satisfy it.
  EXPECT_THAT(versions, HasSubstr("autoscaling/v2\n"));
  EXPECT_THAT(versions, Not(HasSubstr("autoscaling/v1\n")));
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
