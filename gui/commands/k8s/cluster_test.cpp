// The catalogue, the kubeconfig contexts, the import and the connect,
// against the Kubernetes API stand-in and the scripted k3d.

#include "gui/commands/k8s/cluster.hpp"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "core/k8s/api/kube_client.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "gui/state/state_services.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using test_support::write_bytes;
using ::tidewharf::testing::ScopedEnv;
using ::tidewharf::testing::kube_api::KubeApiStandin;

// Widens ASCII to UTF-16 behind a byte order mark: "a" (0x61) becomes 61 00 in little-endian order
// and 00 61 in big-endian order. The zero high byte is right for ASCII alone, so names passed
// through here must stay in that range.
std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (char c : ascii) {
    if (big_endian) out.push_back('\0');
    out.push_back(c);
    if (!big_endian) out.push_back('\0');
  }
  return out;
}

// Each name gives a context and a cluster of the same name, so every context resolves to a cluster
// entry. The server is port 1 on loopback, where no API is expected to answer. An empty current
// leaves the current-context key out entirely, which the connect test needs for its
// missing-context error.
std::string contexts_yaml(const std::vector<std::string>& names, const std::string& current = "") {
  std::string text = "apiVersion: v1\nkind: Config\ncontexts:\n";
  for (const auto& n : names) text += "- name: " + n + "\n  context: {cluster: " + n + "}\n";
  text += "clusters:\n";
  for (const auto& n : names) text += "- name: " + n + "\n  cluster: {server: 'https://127.0.0.1:1'}\n";
  if (!current.empty()) text += "current-context: " + current + "\n";
  return text;
}

class ClusterCommands : public test_support::K8sCommandTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ::tidewharf::testing::TempDir("tw-k8s-api");
    standin_ = new KubeApiStandin({dir_->path(), {}});
    standin_->start();
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete dir_;
  }
  void SetUp() override { standin_->reset(); }

  static KubeApiStandin& standin() { return *standin_; }
  std::string kubeconfig(const std::string& way) { return standin().kubeconfig(way).string(); }

  // Keeps the order of the rows, so comparing the result with a vector checks the sorting as well
  // as the content. A row without a string id throws and fails the test.
  std::vector<std::string> ids(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& row : json::parse(text)) out.push_back(row["id"]);
    return out;
  }
  // The namespaces as the client registered under the id lists them.
  json namespaces_through(const std::string& id) {
    // Both arguments are taken by value, so they live in the coroutine frame. A capture would live
    // in the lambda object instead and would tie the coroutine to its lifetime.
    auto ask = [](state::AppState state, std::string cluster) -> boost::asio::awaitable<json> {
      auto client = co_await state::k8s_client_for_cluster(state, cluster);
      core::k8s::api::KubeRequest request;
      request.target = "/api/v1/namespaces";
      co_return co_await client.json(std::move(request));
    };
    return runtime_.run(ask(runtime_.ctx.state, id));
  }
  std::size_t version_probes() {
    std::size_t n = 0;
    for (const auto& r : standin().requests()) n += r.path == "/version";
    return n;
  }

  // The scripted k3d directory stands first, so its k3d is found before one installed in the
  // system directories.
  ScopedEnv path_{"PATH", test_support::scripted_k3d_dir().string() + ":/usr/bin:/bin"};
  ScopedEnv mode_{"TIDEWHARF_K3D_MODE", std::nullopt};
  // Tests steer the scripted k3d by writing files here: cluster-list.out is what it prints and
  // cluster-list.code is its exit code.
  ScopedEnv script_{"TIDEWHARF_K3D_SCRIPT", (work_.path() / "script").string()};
  ScopedEnv state_{"TIDEWHARF_K3D_STATE", std::nullopt};
  // Points at a file that does not exist until a test writes it, which keeps the kubeconfig of the
  // person running the tests out of the results.
  ScopedEnv kubeconfig_{"KUBECONFIG", (work_.path() / "kube/config").string()};

  static inline ::tidewharf::testing::TempDir* dir_ = nullptr;
  static inline KubeApiStandin* standin_ = nullptr;
};

// Walks one catalogue through its sources in turn: both working, k3d failing, k3d printing the
// wrong shape, the kubeconfig broken, the kubeconfig missing, and finally neither source present.
TEST_F(ClusterCommands, Catalogue) {
  const auto script = work_.path() / "script";
  // The names are out of order on purpose, and the server counts cover one, zero and a
  // floating-point value. Only zeta, with the integer 1, may come out as running.
  write_bytes(script / "cluster-list.out", R"([{"name":"zeta","serversRunning":1},{"name":"alpha","serversRunning":0},{"name":"dev","serversRunning":2.0}])");
  // The name k3d-dev is both a k3d cluster and a context here. Both rows must survive, told apart
  // by the kubeconfig: prefix of the second id.
  write_bytes(work_.path() / "kube/config", contexts_yaml({"b", "a", "k3d-dev"}));
  const std::string listed = runtime_.resolved_text("k8s_list_clusters", json::object());
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"k3d-alpha", "k3d-dev", "k3d-zeta", "kubeconfig:a", "kubeconfig:b",
                                                   "kubeconfig:k3d-dev"}));
  const json rows = json::parse(listed);
  EXPECT_EQ(rows[0], (json{{"id", "k3d-alpha"}, {"name", "alpha"}, {"clusterType", "k3d"}, {"status", "stopped"}, {"context", "k3d-alpha"}}));
  EXPECT_EQ(rows[1]["status"], "stopped");  // 2.0 is no integer
  EXPECT_EQ(rows[2]["status"], "running");
  EXPECT_EQ(rows[3], (json{{"id", "kubeconfig:a"}, {"name", "a"}, {"clusterType", "kubeconfig"}, {"status", "available"}, {"context", "a"}}));

  // k3d failing, or printing no array, only shortens the list.
  write_bytes(script / "cluster-list.code", "1");
  // The output file still holds three clusters, so this shows that a non-zero exit discards what
  // was printed.
  EXPECT_EQ(ids(runtime_.resolved_text("k8s_list_clusters", json::object())),
            (std::vector<std::string>{"kubeconfig:a", "kubeconfig:b", "kubeconfig:k3d-dev"}));
  write_bytes(script / "cluster-list.code", "0");
  write_bytes(script / "cluster-list.out", R"({"name":"zeta"})");
  // The three rows left are the kubeconfig contexts; the single object printed by k3d adds none,
  // although it has a name.
  EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_list_clusters", json::object())).size(), 3u);

  // A kubeconfig that is there but unreadable fails the call; a missing one
  // lists nothing.
  write_bytes(script / "cluster-list.out", R"([{"name":"zeta","serversRunning":1}])");
  // The flow sequence and the mapping in it are never closed, so the YAML cannot be parsed. k3d
  // answers with a good cluster at this point, yet the whole call fails instead of returning that
  // row.
  write_bytes(work_.path() / "kube/config", "contexts: [ {name: x\n");
  const json refused = refusal("k8s_list_clusters", json::object());
  EXPECT_EQ(refused["type"], "KubeconfigParseError");
  // Only the prefix is compared, because the rest is the detail of the parse failure.
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("failed to parse kubeconfig YAML: ")) << refused;
  std::filesystem::remove(work_.path() / "kube/config");
  EXPECT_EQ(ids(runtime_.resolved_text("k8s_list_clusters", json::object())), std::vector<std::string>{"k3d-zeta"});
  // Hides the scripted k3d for the rest of the test. With the kubeconfig removed as well, the
  // answer must be an empty array and not an error. This relies on the system directories having
  // no k3d.
  ScopedEnv no_k3d("PATH", "/usr/bin:/bin");
  EXPECT_EQ(runtime_.resolved_text("k8s_list_clusters", json::object()), "[]");
}

TEST_F(ClusterCommands, KubeconfigContexts) {
  const auto file = work_.path() / "abc.yaml";
  write_bytes(file, contexts_yaml({"a", "b", "c"}));
  EXPECT_EQ(runtime_.resolved_text("k8s_list_kubeconfig_contexts", {{"path", file.string()}}), R"(["a","b","c"])");
  write_bytes(work_.path() / "kube/config", contexts_yaml({"default-one"}));
  // A missing, null or blank path all mean the default kubeconfig, here the one KUBECONFIG names.
  for (const json& args : {json::object(), json{{"path", nullptr}}, json{{"path", "  \t "}}}) {
    EXPECT_EQ(runtime_.resolved_text("k8s_list_kubeconfig_contexts", args), R"(["default-one"])") << args;
  }
  write_bytes(work_.path() / "empty.yaml", "apiVersion: v1\nkind: Config\ncontexts: []\n");
  EXPECT_EQ(runtime_.resolved_text("k8s_list_kubeconfig_contexts", {{"path", (work_.path() / "empty.yaml").string()}}), "[]");
  // Both byte orders must give the same names as the plain file above.
  for (bool big_endian : {false, true}) {
    const auto wide = work_.path() / (big_endian ? "be.yaml" : "le.yaml");
    write_bytes(wide, utf16(contexts_yaml({"a", "b", "c"}), big_endian));
    EXPECT_EQ(runtime_.resolved_text("k8s_list_kubeconfig_contexts", {{"path", wide.string()}}), R"(["a","b","c"])");
  }
  const std::string missing = (work_.path() / "no such").string();
  // The path is wrapped in double quotes inside the single quotes, and the message is compared
  // whole, so a change to either pair shows up here.
  EXPECT_EQ(refusal("k8s_list_kubeconfig_contexts", {{"path", missing}}),
            (json{{"type", "KubeconfigParseError"},
                  {"message", "failed to read kubeconfig from '\"" + missing + "\"': No such file or directory"}}));
  // A number is not treated like a blank path: the call is rejected instead of falling back to the
  // default file.
  EXPECT_FALSE(runtime_.call("k8s_list_kubeconfig_contexts", {{"path", 7}}).resolved);
}

// Each good import must probe the server once, record the cluster's details and leave a client
// that works. The failures after the loop must leave the registered state as it was.
TEST_F(ClusterCommands, ImportProbesAndRegisters) {
  const auto& state = runtime_.ctx.state;
  // UTF-16 copies read like their UTF-8 form.
  write_bytes(work_.path() / "token-le", utf16(::tidewharf::testing::read_file(kubeconfig("token")), false));
  // The first four cases name a file and have no KUBECONFIG. The last has a blank path and joins
  // two files with a colon, so it passes only if the parts from both are combined.
  const struct {
    std::optional<std::string> path;  // none: KUBECONFIG
    std::string kubeconfig_env;
  } cases[] = {
      {kubeconfig("token"), ""},
      {kubeconfig("cert"), ""},
      {kubeconfig("exec-v1"), ""},
      {(work_.path() / "token-le").string(), ""},
      {"   ", kubeconfig("split-cluster") + ":" + kubeconfig("split-user")},
  };
  // All cases import a context of the same name, so distinct ids show that the id does not depend
  // on the context name alone.
  std::set<std::string> seen;
  for (const auto& c : cases) {
    // Replaces the fixture's KUBECONFIG for one round. With a path given the variable has no
    // value, so nothing but that path can supply the context.
    ScopedEnv env("KUBECONFIG", c.kubeconfig_env.empty() ? std::optional<std::string>() : c.kubeconfig_env);
    const std::size_t probes = version_probes();
    json args = {{"context", "standin"}};
    if (c.path) args["path"] = *c.path;
    const json row = json::parse(runtime_.resolved_text("k8s_import_kubeconfig", args));
    const std::string id = row["id"];
    EXPECT_TRUE(re2::RE2::FullMatch(id, "kube-[0-9a-f]{8}")) << id;
    EXPECT_TRUE(seen.insert(id).second);
    EXPECT_EQ(row, (json{{"id", id}, {"name", "standin"}, {"clusterType", "kubeconfig"}, {"status", "running"}, {"context", "standin"}}));
    // Exactly one version request per import: none would mean an unchecked server, two a repeated
    // probe.
    EXPECT_EQ(version_probes(), probes + 1) << id;
    // A file named by the caller is recorded as given. When the configuration came from
    // KUBECONFIG, no file is recorded, even though the blank path was passed.
    const std::optional<std::string> recorded = c.kubeconfig_env.empty() ? c.path : std::nullopt;
    EXPECT_EQ(runtime_.run(state::k8s_cluster_details_for(state, id)), (state::K8sClusterDetails{"standin", recorded}));
    // The registered client works.
    EXPECT_TRUE(namespaces_through(id).contains("items"));
  }
  // A server that is down, or refuses the token: nothing registered.
  write_bytes(work_.path() / "down.yaml", contexts_yaml({"down"}));
  // Taken after the good imports, so the same number is expected of both the client map and the
  // details map once the failures are through.
  const std::size_t registered = state.k8s_clients->value.size();
  // The first pair cannot reach its server and the second reaches it with a token it refuses. Both
  // must surface as the same client error type.
  for (const auto& [path, context] : {std::pair{(work_.path() / "down.yaml").string(), "down"},
                                      std::pair{kubeconfig("wrong-token"), "standin"}}) {
    const json refused = refusal("k8s_import_kubeconfig", {{"path", path}, {"context", context}});
    EXPECT_EQ(refused["type"], "KubeClientError") << refused;
  }
  // An unknown context is reported as a kubeconfig error, unlike the two server failures above.
  EXPECT_EQ(refusal("k8s_import_kubeconfig", {{"path", kubeconfig("token")}, {"context", "nope"}})["type"],
            "KubeconfigParseError");
  EXPECT_EQ(state.k8s_clients->value.size(), registered);
  EXPECT_EQ(state.k8s_cluster_details->value.size(), registered);
  // The context has no default on import: leaving it out rejects the call, even with a good path.
  EXPECT_FALSE(runtime_.call("k8s_import_kubeconfig", {{"path", kubeconfig("token")}}).resolved);
}

TEST_F(ClusterCommands, ConnectSelectsTheContextAndRecordsIt) {
  const auto& state = runtime_.ctx.state;
  // The current context differs from the cluster ids used below, so the recorded name shows
  // whether the id or the current context was chosen. A context called k3d is there to show that
  // this id alone does not select it.
  write_bytes(work_.path() / "kube/config", contexts_yaml({"k3d-dev", "other-ctx", "k3d"}, "other-ctx"));
  // The file name begins and ends with a space. Trimming the path before opening it would look for
  // a file that does not exist.
  const std::string spaced = (work_.path() / " spaced.yaml ").string();
  write_bytes(spaced, contexts_yaml({"far"}, "far"));
  // An explicit context wins. Otherwise an id starting with k3d- selects the context of that name,
  // and other ids take the current one. In the second row the given file holds only "far", yet
  // k3d-dev is recorded with no file, so the path is ignored for that type.
  const struct {
    json args;
    std::string context;  // recorded
    std::optional<std::string> file;
  } cases[] = {
      {{{"clusterId", "k3d-dev"}}, "k3d-dev", std::nullopt},
      {{{"clusterId", "k3d-dev"}, {"path", spaced}}, "k3d-dev", std::nullopt},
      {{{"clusterId", "k3d-dev"}, {"context", "other-ctx"}}, "other-ctx", std::nullopt},
      // Not the k3d type: the current context, and its name recorded.
      {{{"clusterId", "k3d"}}, "other-ctx", std::nullopt},
      {{{"clusterId", "K3D-dev"}, {"clusterType", "K3D"}}, "other-ctx", std::nullopt},
      {{{"clusterId", "prod"}, {"clusterType", "kubeconfig"}, {"path", "   "}}, "other-ctx", std::nullopt},
      {{{"clusterId", "prod"}, {"path", spaced}}, "far", spaced},
      {{{"clusterId", "prod"}, {"path", spaced}, {"context", "far"}, {"clusterType", nullptr}}, "far", spaced},
  };
  for (const auto& c : cases) {
    // Connecting only builds and records a client. The request count must not move, unlike import,
    // which probes the server.
    const std::size_t requests = standin().requests().size();
    EXPECT_EQ(runtime_.resolved_text("k8s_connect_cluster", c.args), "null") << c.args;
    const std::string id = c.args["clusterId"];
    EXPECT_EQ(runtime_.run(state::k8s_cluster_details_for(state, id)), (state::K8sClusterDetails{c.context, c.file})) << c.args;
    EXPECT_EQ(standin().requests().size(), requests);  // nothing sent
  }
  // The id selects a context that the kubeconfig lacks, so the call fails and no details may be
  // left behind under that id.
  EXPECT_EQ(refusal("k8s_connect_cluster", {{"clusterId", "k3d-gone"}})["type"], "KubeconfigParseError");
  EXPECT_FALSE(runtime_.run(state::k8s_cluster_details_for(state, "k3d-gone")).has_value());
  // This file has no current-context, so an id that is not of the k3d type has nothing to select.
  write_bytes(work_.path() / "kube/config", contexts_yaml({"a"}));
  EXPECT_EQ(refusal("k8s_connect_cluster", {{"clusterId", "x"}}),
            (json{{"type", "KubeconfigParseError"}, {"message", "failed to determine current context"}}));
  // The cluster id is required, and a context of the wrong type is rejected instead of being
  // ignored.
  EXPECT_FALSE(runtime_.call("k8s_connect_cluster", json::object()).resolved);
  EXPECT_FALSE(runtime_.call("k8s_connect_cluster", {{"clusterId", "x"}, {"context", 5}}).resolved);
}

// Create, list and connect end to end: the scripted k3d adds the cluster's
// context for the stand-in to the kubeconfig, as k3d does.
TEST_F(ClusterCommands, CreateListConnect) {
  // Read only for the certificate authority path that the scripted k3d needs. The token
  // configuration must name it as a file, since the optional is dereferenced unchecked.
  const auto token_config = core::k8s::api::read_kubeconfig_file(kubeconfig("token"));
  // Overrides the fixture's setting for this test, giving the scripted k3d a place for its state
  // between the create, list, stop and delete calls.
  ScopedEnv state_dir("TIDEWHARF_K3D_STATE", (work_.path() / "k3d-state").string());
  ScopedEnv server("TIDEWHARF_K3D_API_SERVER", standin().server_url());
  ScopedEnv ca("TIDEWHARF_K3D_API_CA", token_config.clusters.at(0).second.ca_file->string());
  ScopedEnv token("TIDEWHARF_K3D_API_TOKEN", standin().admin_token());
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", {{"name", "dev"}}}, {"channel", "channel:c"}}), "null");
  const auto frames = ended_frames("channel:c");
  EXPECT_EQ(frames.back()["type"], "end");
  // One create gives two rows: the cluster as k3d lists it and the context that was added to the
  // kubeconfig.
  EXPECT_EQ(ids(runtime_.resolved_text("k8s_list_clusters", json::object())),
            (std::vector<std::string>{"k3d-dev", "kubeconfig:k3d-dev"}));
  EXPECT_EQ(runtime_.resolved_text("k8s_connect_cluster", {{"clusterId", "k3d-dev"}}), "null");
  EXPECT_TRUE(namespaces_through("k3d-dev").contains("items"));
  EXPECT_EQ(runtime_.resolved_text("k8s_stop_cluster", {{"name", "dev"}}), "null");
  // Row 0 is the k3d row, as in the listing above; the status of a kubeconfig row does not follow
  // the servers.
  EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_list_clusters", json::object()))[0]["status"], "stopped");
  EXPECT_EQ(runtime_.resolved_text("k8s_delete_cluster", {{"name", "dev"}}), "null");
  // Deleting also drops the client that the connect registered, so no later command can use it.
  // The empty list that follows shows the context has left the kubeconfig too.
  EXPECT_TRUE(runtime_.ctx.state.k8s_clients->value.empty());
  EXPECT_EQ(runtime_.resolved_text("k8s_list_clusters", json::object()), "[]");
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
