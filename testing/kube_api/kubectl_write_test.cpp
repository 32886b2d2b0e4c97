#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;

using KubectlWrite = KubectlTest;

TEST_F(KubectlWrite, CreateChecksNamesNamespacesAndDuplicates) {
  struct Case {
    nlohmann::json object;
    std::string error;  // empty: created
  };
  // The order matters: the second case is a duplicate only because the first one created "fine".
  // The long name has 254 characters, one above the limit. "dotted.name" would do for a pod, but a
  // namespace name must be a single label without dots.
  const std::vector<Case> cases = {
      {pod("default", "fine"), ""},
      {pod("default", "fine"), "Error from server (AlreadyExists): error when creating"},
      {pod("default", "Bad_Name"), "a lowercase RFC 1123 subdomain must consist of"},
      {pod("default", std::string(254, 'a')), "must be no more than 253 characters"},
      {namespace_object("dotted.name"), "a lowercase RFC 1123 label must consist of"},
      {pod("nowhere", "lost"), "namespaces \"nowhere\" not found"},
  };
  for (const auto& c : cases) {
    auto file = write("object.json", c.object.dump());
    auto run = kubectl({"create", "--validate=false", "-f", file.string()});
    if (c.error.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
    } else {
      EXPECT_NE(run.exit_code, 0);
      EXPECT_THAT(run.err, HasSubstr(c.error));
    }
  }

  // Fields of the wrong type are a bad request, not a dropped connection.
  auto typed = kubectl({"create", "--raw", "/api/v1/namespaces/default/configmaps", "-f",
                        write("typed.json", R"({"kind": 3, "metadata": {"name": "x"}})").string()});
  EXPECT_THAT(typed.err, HasSubstr("BadRequest"));

  auto generated = pod("default", "");
  // The helper always sets a name, so it is removed to leave generateName as the sole source of
  // one.
  generated["metadata"].erase("name");
  generated["metadata"]["generateName"] = "job-";
  auto file = write("generated.json", generated.dump());
  auto created = nlohmann::json::parse(
      kubectl_ok({"create", "--validate=false", "-f", file.string(), "-o", "json"}));
  std::string name = created["metadata"]["name"];
  // Five characters follow the prefix, from the alphabet that generate_name uses: no vowels, and
  // no 0, 1 or 3.
  EXPECT_THAT(name, ::testing::MatchesRegex("job-[bcdfghjklmnpqrstvwxz2456789]{5}"));
  // The name in the answer must be the one the object is stored under.
  EXPECT_TRUE(standin_.object("", "pods", "default", name));
}

TEST_F(KubectlWrite, DryRunStoresNothing) {
  nlohmann::json config = {
      {"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "cfg"}}}};
  auto file = write("cfg.json", config.dump());
  // A dry run answers with the object as if it had been created, so the reply alone can't tell the
  // two apart; the lookup in the store does.
  auto answered = nlohmann::json::parse(
      kubectl_ok({"create", "--raw", "/api/v1/namespaces/default/configmaps?dryRun=All", "-f",
                  file.string()}));
  EXPECT_EQ(answered["metadata"]["name"], "cfg");
  EXPECT_FALSE(standin_.object("", "configmaps", "default", "cfg"));
  // The same body without dryRun is stored, so its absence before was due to the parameter and not
  // to a refused object.
  kubectl_ok({"create", "--raw", "/api/v1/namespaces/default/configmaps", "-f", file.string()});
  EXPECT_TRUE(standin_.object("", "configmaps", "default", "cfg"));
}

TEST_F(KubectlWrite, StatusIsWrittenOnlyThroughItsSubresource) {
  auto stored = standin_.seed(pod("default", "web", {}, "Pending"));
  auto main = stored;
  // Both parts are changed in one body, so the write has to succeed and still drop the phase.
  // Testing the phase alone could not tell an ignored field from an ignored request.
  main["status"]["phase"] = "Running";
  main["metadata"]["labels"]["changed"] = "yes";
  kubectl_ok({"replace", "--validate=false", "--raw", "/api/v1/namespaces/default/pods/web", "-f",
              write("main.json", main.dump()).string()});
  // Read back from the store so that the next replace carries the current resourceVersion and
  // doesn't conflict.
  auto now = *standin_.object("", "pods", "default", "web");
  EXPECT_EQ(now["status"]["phase"], "Pending");
  EXPECT_EQ(now["metadata"]["labels"]["changed"], "yes");

  now["status"]["phase"] = "Succeeded";
  // The mirror image of the first write: through /status the phase is kept and the label edit is
  // dropped, so the label stays "yes".
  now["metadata"]["labels"]["changed"] = "again";
  kubectl_ok({"replace", "--validate=false", "--raw", "/api/v1/namespaces/default/pods/web/status",
              "-f", write("status.json", now.dump()).string()});
  auto after = *standin_.object("", "pods", "default", "web");
  EXPECT_EQ(after["status"]["phase"], "Succeeded");
  EXPECT_EQ(after["metadata"]["labels"]["changed"], "yes");
}

TEST_F(KubectlWrite, ReplaceWithAStaleVersionConflicts) {
  auto stored = standin_.seed(pod("default", "web"));
  // Both copies hold the seeded resourceVersion. Whichever is written first moves the stored
  // version on and leaves the other one outdated.
  auto stale = stored;
  stored["metadata"]["labels"]["tier"] = "front";
  kubectl_ok({"replace", "--validate=false", "-f", write("fresh.json", stored.dump()).string()});
  auto now = standin_.object("", "pods", "default", "web");
  ASSERT_TRUE(now);
  EXPECT_EQ((*now)["metadata"]["labels"]["tier"], "front");
  // A replace gives the object a new version but keeps its uid, since it is still the same object.
  EXPECT_NE((*now)["metadata"]["resourceVersion"], stale["metadata"]["resourceVersion"]);
  EXPECT_EQ((*now)["metadata"]["uid"], stale["metadata"]["uid"]);

  stale["metadata"]["labels"]["tier"] = "back";
  auto run =
      kubectl({"replace", "--validate=false", "-f", write("stale.json", stale.dump()).string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(
      run.err,
      HasSubstr("Operation cannot be fulfilled on pods \"web\": the object has been modified; "
                "please apply your changes to the latest version and try again"));
  // The refused write must leave no trace: the label from the first replace is still there.
  EXPECT_EQ((*standin_.object("", "pods", "default", "web"))["metadata"]["labels"]["tier"],
            "front");
}

TEST_F(KubectlWrite, DeletesPodsAndNamespacesWithTheirContents) {
  standin_.seed(namespace_object("shop"));
  standin_.seed(pod("shop", "cart"));
  standin_.seed(pod("default", "web"));
  // A second kind in the namespace, so that the deletion is seen to take more than pods with it.
  standin_.seed({{"apiVersion", "v1"},
                 {"kind", "ConfigMap"},
                 {"metadata", {{"name", "cfg"}, {"namespace", "shop"}}}});

  EXPECT_THAT(kubectl_ok({"delete", "pod", "web"}), HasSubstr("pod \"web\" deleted"));
  EXPECT_FALSE(standin_.object("", "pods", "default", "web"));
  auto again = kubectl({"delete", "pod", "web"});
  EXPECT_THAT(again.err, HasSubstr("pods \"web\" not found"));

  EXPECT_THAT(kubectl_ok({"delete", "ns", "shop"}), HasSubstr("namespace \"shop\" deleted"));
  // Namespaces belong to no namespace themselves, hence the empty third argument; the empty first
  // one is the core API group.
  EXPECT_FALSE(standin_.object("", "namespaces", "", "shop"));
  EXPECT_FALSE(standin_.object("", "pods", "shop", "cart"));
  EXPECT_FALSE(standin_.object("", "configmaps", "shop", "cfg"));
  // Created again, the namespace starts empty.
  standin_.seed(namespace_object("shop"));
  EXPECT_EQ(kubectl_ok({"get", "configmaps", "-n", "shop", "-o", "name"}), "");
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
