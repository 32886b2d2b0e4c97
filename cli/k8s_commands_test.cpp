// The `k8s` commands as users run them: the built program against a
// scripted daemon (what goes on the wire, what is printed) and against a
// real daemon whose KUBECONFIG names the Kubernetes API stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/process_test_support.hpp"
#include "testing/kube_api/shop_seed.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::cli {
namespace {

using Json = nlohmann::json;
using test::CliHome;
using test::error_line;
using tidewharf::testing::ScriptedDaemon;

// A script for one unchunked JSON answer whose whole body is sent in a single step.
ScriptedDaemon::Script json_reply(const std::string& body) {
  ScriptedDaemon::Script script;
  script.content_type = "application/json";
  script.chunked = false;
  script.steps.push_back({body});
  return script;
}

// Runs the program next to a scripted daemon that uses the same data directory. home_ must stay
// declared before daemon_, because members are initialized in declaration order and daemon_ takes
// its directory from home_.
class K8sCommandsScripted : public ::testing::Test {
 protected:
  // The status check is not fatal: the run is returned either way, and a failure shows the
  // program's standard error.
  test::Run run_ok(const std::vector<std::string>& args) {
    auto run = home_.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }
  // Parsed rather than compared as text, so key order and spacing in the file don't matter.
  Json sticky_file() const { return Json::parse(tidewharf::testing::read_file(home_.data_dir() / "tidewharf-cli.json")); }

  CliHome home_;
  ScriptedDaemon daemon_{home_.data_dir()};
};

// The `use` commands write the choices to the settings file, and a later pod list that names
// neither cluster nor namespace has to pick them up from there. The `use` and `current` commands
// send nothing themselves, which the count of two posts at the end confirms.
TEST_F(K8sCommandsScripted, StickyChoicesReachTheCallWithoutAHostHeader) {
  EXPECT_EQ(run_ok({"--pretty", "k8s", "cluster", "use", "c1"}).out, "{\"clusterId\":\"c1\"}\n");
  EXPECT_EQ(run_ok({"--pretty", "k8s", "namespace", "use", "shop"}).out,
            "{\"clusterId\":\"c1\",\"namespace\":\"shop\"}\n");
  EXPECT_EQ(run_ok({"--pretty", "k8s", "namespace", "current"}).out, "{\"clusterId\":\"c1\",\"namespace\":\"shop\"}\n");
  // Namespaces are stored under the id of their cluster, so a namespace chosen for c1 can't leak
  // into calls for another cluster.
  EXPECT_EQ(sticky_file(), Json::parse(R"({"stickyK8sCluster":"c1","stickyK8sNamespaces":{"c1":"shop"}})"));

  daemon_.play(json_reply(R"({"items":[],"forbidden":false,"truncated":false})"));
  // The output is written anew, not copied: `items` comes first in the reply, but the printed keys
  // are in alphabetical order.
  EXPECT_EQ(run_ok({"--host", "h9", "k8s", "pod", "list"}).out, "{\"forbidden\":false,\"items\":[],\"truncated\":false}\n");
  // The environment's cluster wins over the sticky one, and has no sticky
  // namespace of its own.
  home_.set_env("TIDEWHARF_K8S_CLUSTER", "c2");
  daemon_.play(json_reply(R"({"items":[],"forbidden":false,"truncated":false})"));
  run_ok({"k8s", "pod", "list"});
  EXPECT_EQ(run_ok({"k8s", "cluster", "current"}).out, "{\"clusterId\":\"c2\"}\n");

  const auto posts = daemon_.posts();
  // Fatal, because the checks below index into the list.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].target, "/v1/call/k8s_list_pods");
  // This run was given `--host h9`, and still no host header may go out.
  EXPECT_EQ(posts[0].head.find("X-Tidewharf-Host"), std::string::npos) << posts[0].head;
  EXPECT_EQ(Json::parse(posts[0].body), Json::parse(R"({"params":{"clusterId":"c1","namespace":"shop"},"confirm":false})"));
  // c2 has no entry in the stored namespaces, so the call falls back to `default` instead of
  // taking c1's `shop`.
  EXPECT_EQ(Json::parse(posts[1].body)["params"], Json::parse(R"({"clusterId":"c2","namespace":"default"})"));
}

// Plays three replies in turn: the text printed plainly, the same reply with --json, and a reply
// without the `yaml` member. The plain form adds a line break even though this text already ends
// in one, so the expected output ends in two.
TEST_F(K8sCommandsScripted, ResourceYamlPrintsTheTextAsItIs) {
  const std::string yaml = "apiVersion: v1\nkind: Pod\nmetadata:\n  name: web\n";
  // dump() without arguments writes compact JSON, the form --json prints, so the reply can be
  // compared as it stands.
  const std::string reply = Json{{"yaml", yaml}}.dump();
  daemon_.play(json_reply(reply));
  EXPECT_EQ(run_ok({"k8s", "resource", "yaml", "pods.core/v1", "web", "--cluster", "c1"}).out, yaml + "\n");
  daemon_.play(json_reply(reply));
  EXPECT_EQ(run_ok({"k8s", "resource", "yaml", "nodes.core/v1", "n1", "--cluster", "c1", "--json"}).out,
            reply + "\n");
  daemon_.play(json_reply(R"({"text":"a"})"));
  // Not run_ok, since this run has to fail: status 1, nothing on standard output, and the reason
  // as a JSON line on standard error.
  const auto missing = home_.run({"k8s", "resource", "yaml", "pods.core/v1", "web", "--cluster", "c1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(error_line(missing), Json::parse(R"({"code":"other_error",)"
                                             R"("message":"k8s_get_resource_yaml response is missing yaml"})"));

  const auto posts = daemon_.posts();
  ASSERT_EQ(posts.size(), 3u);
  // No namespace was given or stored, so the pod request carries `default`. The node request below
  // has no namespace member at all, because nodes are cluster-scoped.
  EXPECT_EQ(Json::parse(posts[0].body)["params"],
            Json::parse(R"({"apiResource":"pods.core/v1","clusterId":"c1","name":"web","namespace":"default"})"));
  EXPECT_EQ(Json::parse(posts[1].body)["params"],
            Json::parse(R"({"apiResource":"nodes.core/v1","clusterId":"c1","name":"n1"})"));

  daemon_.play(json_reply(R"(["default","shop"])"));
  // The line break before `shop` and the space after it tie the match to the first column of a
  // table row, and keep a longer name that starts with `shop` from matching.
  const auto listed = run_ok({"--pretty", "k8s", "namespace", "list", "--cluster", "c1"});
  EXPECT_NE(listed.out.find("\nshop "), std::string::npos) << listed.out;
}

// A malformed settings file fails every command, the cluster list too (the
// call path reads the sticky host), but only after the resource-id checks;
// none of them reaches the daemon. With no file the cluster list goes out.
TEST_F(K8sCommandsScripted, MalformedSettingsFileAndRefusedIds) {
  // JSON that breaks off after the colon. The temporary stream closes at the end of this
  // statement, so the text is on disk before the first run.
  std::ofstream(home_.data_dir() / "tidewharf-cli.json") << "{\"stickyK8sCluster\":";
  struct Case {
    std::vector<std::string> args;
    std::string code;
    std::string message;  // empty: any
  };
  // The first three cases expect other_error although the settings file is broken, which proves
  // that the id checks run before the file is read. They cover a namespace on a cluster-scoped
  // resource, a short name that is answered with its canonical id, and an id in the wrong case
  // that gets no suggestion.
  const std::vector<Case> cases = {
      {{"k8s", "resource", "list", "nodes.core/v1", "--namespace", "x"}, "other_error",
       "namespace is not allowed for cluster-scoped resource `nodes.core/v1`"},
      {{"k8s", "resource", "yaml", "pods", "web"}, "other_error",
       "unsupported Kubernetes resource `pods`; use canonical resource ID `pods.core/v1`"},
      {{"k8s", "resource", "list", "NODES.core/v1"}, "other_error", "unsupported Kubernetes resource `NODES.core/v1`"},
      {{"k8s", "pod", "list", "--cluster", "c1"}, "json_error", ""},
      {{"k8s", "cluster", "use", "c1"}, "json_error", ""},
      {{"k8s", "namespace", "current"}, "json_error", ""},
      {{"k8s", "cluster", "list"}, "json_error", ""},
  };
  for (const auto& c : cases) {
    const auto run = home_.run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    const auto line = error_line(run);
    EXPECT_EQ(line.value("code", ""), c.code) << run.err;
    if (!c.message.empty()) EXPECT_EQ(line.value("message", ""), c.message);
  }
  // Has to be checked before the valid cluster list below, which does reach the daemon.
  EXPECT_TRUE(daemon_.posts().empty());
  std::filesystem::remove(home_.data_dir() / "tidewharf-cli.json");
  daemon_.play(json_reply(R"([])"));
  EXPECT_EQ(run_ok({"k8s", "cluster", "list"}).out, "[]\n");
}

// Uses a home of its own without the fixture's scripted daemon, so a daemon started by either
// command would show up in the last two checks.
TEST(K8sCommandsNoDaemon, StickyCommandsStartNoDaemon) {
  CliHome home;
  EXPECT_EQ(home.run({"k8s", "cluster", "use", "c1"}).status, 0);
  const auto current = home.run({"k8s", "namespace", "current"});
  EXPECT_EQ(current.status, 0) << current.err;
  // Only a cluster was chosen; the namespace is the fallback for a cluster without a stored one.
  EXPECT_EQ(current.out, "{\"clusterId\":\"c1\",\"namespace\":\"default\"}\n");
  EXPECT_EQ(home.discovered_pid(), 0);
  EXPECT_TRUE(home.live_daemons().empty());
}

class K8sCommandsOnStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_.start();
    standin_.seed_yaml(tidewharf::testing::kube_api::kShopSeed);
    home_.set_env("KUBECONFIG", standin_.kubeconfig("token").string());
    // No k3d on the way: the cluster list is the kubeconfig's alone.
    home_.set_env("PATH", "/usr/bin:/bin");
  }

  // Output that isn't JSON is reported with its text, and a null value is returned. Lookups on
  // that null give null again, so the caller's comparison fails normally instead of ending the
  // test with an exception.
  Json ok_json(const std::vector<std::string>& args) {
    const auto run = home_.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    try {
      return Json::parse(run.out);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << run.out;
      return {};
    }
  }

  tidewharf::testing::TempDir dir_{"tw-cli-kube"};
  tidewharf::testing::kube_api::KubeApiStandin standin_{{dir_.path(), {}}};
  CliHome home_;
};

TEST_F(K8sCommandsOnStandin, BrowsesTheClusterThroughTheDaemon) {
  const auto clusters = ok_json({"k8s", "cluster", "list"});
  // The quotes are part of the search text, so the whole id has to match and not just the start of
  // a longer one.
  EXPECT_NE(clusters.dump().find("\"kubeconfig:standin\""), std::string::npos) << clusters.dump();

  ok_json({"k8s", "cluster", "use", "kubeconfig:standin"});
  ok_json({"k8s", "namespace", "use", "shop"});
  // Drops the requests caused by the commands so far, so that the path looked for below is not
  // credited to them.
  standin_.clear_requests();
  const auto pods = ok_json({"k8s", "pod", "list"});
  ASSERT_TRUE(pods.contains("items")) << pods.dump();
  ASSERT_EQ(pods["items"].size(), 1u) << pods.dump();
  EXPECT_EQ(pods["items"][0]["name"], "cart");
  bool listed_shop = false;
  // Accepts the path anywhere in the list, since the daemon may send other requests around it.
  for (const auto& r : standin_.requests()) listed_shop |= r.path == "/api/v1/namespaces/shop/pods";
  EXPECT_TRUE(listed_shop);

  EXPECT_EQ(ok_json({"k8s", "pod", "list", "--namespace", "all"})["items"][0]["namespace"], "shop");
  EXPECT_EQ(ok_json({"k8s", "deployment", "get", "cart"})["pods"][0]["name"], "cart");
  EXPECT_EQ(ok_json({"k8s", "overview"})["podCount"]["running"], 1);
  // Run directly, because --pretty prints a table that ok_json would reject.
  const auto namespaces = home_.run({"--pretty", "k8s", "namespace", "list"});
  EXPECT_EQ(namespaces.status, 0) << namespaces.err;
  EXPECT_NE(namespaces.out.find("\nshop "), std::string::npos) << namespaces.out;

  // The YAML text as the daemon wrote it, and one line break after it.
  const auto yaml = home_.run({"k8s", "resource", "yaml", "deployments.apps/v1", "cart"});
  EXPECT_EQ(yaml.status, 0) << yaml.err;
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(yaml.out.rfind("apiVersion: apps/v1\n", 0), 0u) << yaml.out;
  EXPECT_NE(yaml.out.find("\nkind: Deployment\n"), std::string::npos) << yaml.out;
  // Looks at the last two characters only, so blank lines inside the YAML would not matter.
  EXPECT_EQ(yaml.out.substr(yaml.out.size() - 2).find("\n\n"), std::string::npos);

  // An unknown cluster comes back as the daemon's error.
  const auto unknown = home_.run({"k8s", "pod", "list", "--cluster", "elsewhere"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(error_line(unknown).value("message", "").find("unknown cluster id `elsewhere`"), std::string::npos)
      << unknown.err;
}

}  // namespace
}  // namespace tidewharf::cli
