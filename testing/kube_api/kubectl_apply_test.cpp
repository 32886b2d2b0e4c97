#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;

// The labels argument changes just the Deployment's own metadata; the selector and the pod
// template keep app=web, so they go on matching each other. The extra braces around the container
// make a one-element array instead of an object.
nlohmann::json deployment(int replicas, nlohmann::json labels = {{"app", "web"}}) {
  return {{"apiVersion", "apps/v1"},
          {"kind", "Deployment"},
          {"metadata", {{"name", "web"}, {"namespace", "default"}, {"labels", labels}}},
          {"spec",
           {{"replicas", replicas},
            {"selector", {{"matchLabels", {{"app", "web"}}}}},
            {"template",
             {{"metadata", {{"labels", {{"app", "web"}}}}},
              {"spec", {{"containers", {{{"name", "main"}, {"image", "busybox:1"}}}}}}}}}}};
}

class KubectlApply : public KubectlTest {
 protected:
  // Dereferences the lookup without a check, so the Deployment must already exist. It returns a
  // fresh copy, which means a value read before a command does not follow later writes.
  nlohmann::json stored() { return *standin_.object("apps", "deployments", "default", "web"); }
  // Each call overwrites the same apply.json, and extra flags go at the end. Client-side
  // validation is off, so the object goes to the server without kubectl checking it against a
  // schema first.
  platform::CapturedRun apply(const nlohmann::json& object, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"apply", "--server-side", "--validate=false", "-f",
                                     write("apply.json", object.dump()).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return kubectl(args);
  }
};

TEST_F(KubectlApply, ServerSideApplyTracksManagersAndConflicts) {
  // The tier label is there to be dropped later, when this manager applies a set without it.
  auto created = apply(deployment(2, {{"app", "web"}, {"tier", "front"}}));
  EXPECT_EQ(created.out, "deployment.apps/web serverside-applied\n") << created.err;
  auto managed = stored()["metadata"]["managedFields"];
  ASSERT_EQ(managed.size(), 1u);
  EXPECT_EQ(managed[0]["operation"], "Apply");
  EXPECT_EQ(managed[0]["fieldsType"], "FieldsV1");
  EXPECT_TRUE(managed[0]["fieldsV1"]["f:spec"].contains("f:replicas"));
  // Containers are a list keyed by name, so ownership is recorded under a key made of that field
  // instead of an index.
  EXPECT_TRUE(managed[0]["fieldsV1"]["f:spec"]["f:template"]["f:spec"]["f:containers"].contains(
      "k:{\"name\":\"main\"}"));
  // Taken from the answer instead of written down, so the test does not depend on the name kubectl
  // picks by default.
  const std::string manager = managed[0]["manager"];

  // An apply that changes nothing must not produce a new version, or watchers would see a change
  // that never happened.
  std::string version = stored()["metadata"]["resourceVersion"];
  EXPECT_EQ(apply(deployment(2, {{"app", "web"}, {"tier", "front"}})).out,
            "deployment.apps/web serverside-applied\n");
  EXPECT_EQ(stored()["metadata"]["resourceVersion"], version) << "applying the same again wrote";

  // The second manager sends the same values for all it shares with the first except replicas, 3
  // against 2. Equal values can be owned jointly, so exactly one conflict is expected, and the
  // refused apply must leave 2 in place.
  auto conflict = apply(deployment(3), {"--field-manager=other"});
  EXPECT_NE(conflict.exit_code, 0);
  EXPECT_THAT(conflict.err, HasSubstr("Apply failed with 1 conflict: conflict with \"" + manager +
                                      "\" using apps/v1: .spec.replicas"));
  EXPECT_EQ(stored()["spec"]["replicas"], 2);

  // Forcing writes 3 and moves ownership of replicas to "other", which the next step relies on.
  auto forced = apply(deployment(3), {"--field-manager=other", "--force-conflicts"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(stored()["spec"]["replicas"], 3);
  // The first manager no longer owns the replicas, so leaving them out
  // leaves them alone; the label it stopped applying goes.
  auto without = deployment(3);
  without["spec"].erase("replicas");
  EXPECT_EQ(apply(without).exit_code, 0);
  EXPECT_EQ(stored()["spec"]["replicas"], 3);
  EXPECT_FALSE(stored()["metadata"]["labels"].contains("tier"));
  std::vector<std::string> managers;
  // The copy needs a name: looping straight over a part of the temporary that stored() returns
  // could leave the loop reading a destroyed object.
  const auto last = stored();
  for (const auto& m : last["metadata"]["managedFields"]) managers.push_back(m["manager"]);
  EXPECT_THAT(managers, ::testing::UnorderedElementsAre(manager, "other"));
}

TEST_F(KubectlApply, OtherWritesOwnTheFieldsTheyChange) {
  EXPECT_EQ(apply(deployment(2)).exit_code, 0);
  // A merge patch is recorded as an Update, not an Apply, so its manager can be found by the
  // operation below.
  kubectl_ok({"patch", "deployment", "web", "--type=merge", "-p", R"({"spec":{"replicas":6}})"});
  auto managed = stored()["metadata"]["managedFields"];
  std::string updater;
  for (const auto& m : managed) {
    if (m["operation"] == "Update") updater = m["manager"];
  }
  // Stops here if no updater was recorded, since an empty name would make the conflict check below
  // look for the wrong text.
  ASSERT_FALSE(updater.empty()) << managed.dump();
  // The patch took the replicas from the applier: applying 2 again conflicts.
  auto conflict = apply(deployment(2));
  EXPECT_NE(conflict.exit_code, 0);
  EXPECT_THAT(conflict.err, HasSubstr("conflict with \"" + updater + "\""));
  EXPECT_THAT(conflict.err, HasSubstr(".spec.replicas"));
}

// The cases run in order on one object, so their order matters. Replicas go from 1 to 5 to 4, and
// the containers from main to main and side, then to side alone. The two without --type use
// kubectl's default strategic merge, which matches containers by name; a plain merge patch would
// replace the whole list.
TEST_F(KubectlApply, PatchesOfEveryForm) {
  standin_.seed(deployment(1));
  struct Case {
    std::vector<std::string> args;
    std::function<void(const nlohmann::json&)> check;
  };
  const std::vector<Case> cases = {
      {{"--type=merge", "-p", R"({"spec":{"replicas":5}})"},
       [](const nlohmann::json& d) { EXPECT_EQ(d["spec"]["replicas"], 5); }},
      {{"--type=json", "-p", R"([{"op":"replace","path":"/spec/replicas","value":4}])"},
       [](const nlohmann::json& d) { EXPECT_EQ(d["spec"]["replicas"], 4); }},
      {{"-p",
        R"({"spec":{"template":{"spec":{"containers":[{"name":"side","image":"side:1"}]}}}})"},
       [](const nlohmann::json& d) {
         EXPECT_EQ(d["spec"]["template"]["spec"]["containers"].size(), 2u);
       }},
      {{"-p",
        R"({"spec":{"template":{"spec":{"containers":[{"name":"main","$patch":"delete"}]}}}})"},
       [](const nlohmann::json& d) {
         // The assertion leaves just this lambda, which is enough to keep the index below from
         // reaching into an empty list.
         ASSERT_EQ(d["spec"]["template"]["spec"]["containers"].size(), 1u);
         EXPECT_EQ(d["spec"]["template"]["spec"]["containers"][0]["name"], "side");
       }},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"patch", "deployment", "web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = kubectl(args);
    EXPECT_EQ(run.exit_code, 0) << c.args.back() << ": " << run.err;
    c.check(stored());
  }
  // The JSON patch test operation compares 99 with the 4 left by the second case, so the patch
  // fails and the count must stay 4.
  auto failing = kubectl({"patch", "deployment", "web", "--type=json", "-p",
                          R"([{"op":"test","path":"/spec/replicas","value":99}])"});
  EXPECT_NE(failing.exit_code, 0);
  EXPECT_THAT(failing.err, HasSubstr("The request is invalid"));
  EXPECT_EQ(stored()["spec"]["replicas"], 4);

  EXPECT_THAT(kubectl_ok({"rollout", "restart", "deployment", "web"}),
              HasSubstr("deployment.apps/web restarted"));
  // A restart works by stamping the pod template with an annotation, which makes the template
  // differ from the one before.
  EXPECT_TRUE(stored()["spec"]["template"]["metadata"]["annotations"].contains(
      "kubectl.kubernetes.io/restartedAt"));
  EXPECT_THAT(kubectl_ok({"scale", "deployment", "web", "--replicas=7"}),
              HasSubstr("deployment.apps/web scaled"));
  EXPECT_EQ(stored()["spec"]["replicas"], 7);
}

TEST_F(KubectlApply, CustomResourcesAreServedOnceDefined) {
  nlohmann::json crd = {
      {"apiVersion", "apiextensions.k8s.io/v1"},
      {"kind", "CustomResourceDefinition"},
      {"metadata", {{"name", "widgets.example.com"}}},
      {"spec",
       {{"group", "example.com"},
        {"scope", "Namespaced"},
        {"names",
         {{"plural", "widgets"},
          {"singular", "widget"},
          {"kind", "Widget"},
          {"shortNames", {"wd"}}}},
        {"versions",
         {{{"name", "v1"},
           {"served", true},
           {"storage", true},
           {"schema",
            {{"openAPIV3Schema",
              {{"type", "object"}, {"x-kubernetes-preserve-unknown-fields", true}}}}}}}}}}};
  // Before the definition exists the resource type is unknown, so the lookup fails; this shows
  // that the later success comes from applying the definition.
  EXPECT_EQ(kubectl({"get", "widgets"}).exit_code, 1);
  EXPECT_EQ(apply(crd).exit_code, 0);
  nlohmann::json widget = {{"apiVersion", "example.com/v1"},
                           {"kind", "Widget"},
                           {"metadata", {{"name", "w1"}, {"namespace", "default"}}},
                           {"spec", {{"size", 3}}}};
  auto applied = apply(widget);
  EXPECT_EQ(applied.out, "widget.example.com/w1 serverside-applied\n") << applied.err;
  // Looks the widget up by its short name, which kubectl can resolve only from what the server
  // announces for the new type.
  EXPECT_EQ(kubectl_ok({"get", "wd", "-o", "name"}), "widget.example.com/w1\n");

  // Deleting the definition must take its stored objects along, not just stop serving the type.
  kubectl_ok({"delete", "crd", "widgets.example.com"});
  EXPECT_FALSE(standin_.object("example.com", "widgets", "default", "w1"));
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
