// The helm commands through the handler, running the scripted helm
// (testing/helm/helm) against clusters connected and imported on the
// Kubernetes API stand-in.

#include "gui/commands/k8s/helm.hpp"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <fstream>

#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using test_support::write_bytes;
using ::tidewharf::testing::ScopedEnv;

using Args = std::vector<std::string>;

std::filesystem::path scripted_helm_dir() { return ::tidewharf::testing::source_dir() / "testing/helm"; }

class HelmCommands : public test_support::K8sStandinSuite {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_dir());
    // One cluster through its kubeconfig file (four arguments), one through
    // the default kubeconfig (two).
    kubeconfig_ = standin().kubeconfig("token").string();
    const json imported = json::parse(
        runtime_.resolved_text("k8s_import_kubeconfig", {{"path", kubeconfig_}, {"context", "standin"}}));
    file_cluster_ = imported["id"];
    ScopedEnv default_kubeconfig("KUBECONFIG", kubeconfig_);
    ASSERT_EQ(runtime_.resolved_text("k8s_connect_cluster", {{"clusterId", "plain"}, {"context", "standin"}}), "null");
  }

  std::filesystem::path tmp_dir() const { return work_.path() / "tmp"; }
  std::filesystem::path script() const { return work_.path() / "script"; }

  struct Run {
    Args argv;
    json values;
  };
  std::vector<Run> runs() const {
    std::vector<Run> out;
    std::ifstream in(work_.path() / "argv.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      const json run = json::parse(line);
      out.push_back({run["argv"].get<Args>(), run["values"]});
    }
    return out;
  }
  // The one run a call made, the log emptied for the next.
  Run only_run() {
    std::vector<Run> all = runs();
    std::filesystem::remove(work_.path() / "argv.jsonl");
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Run{} : all.front();
  }
  bool tmp_empty() const { return std::filesystem::is_empty(tmp_dir()); }
  void script_run(const std::string& run, const std::string& out, const std::string& err, int code) {
    write_bytes(script() / (run + ".out"), out);
    write_bytes(script() / (run + ".err"), err);
    write_bytes(script() / (run + ".code"), std::to_string(code));
  }

  Args file_cluster_args() const { return {"--kube-context", "standin", "--kubeconfig", kubeconfig_}; }

  ScopedEnv path_{"PATH", scripted_helm_dir().string() + ":/usr/bin:/bin"};
  ScopedEnv argv_{"TIDEWHARF_HELM_ARGV", (work_.path() / "argv.jsonl").string()};
  ScopedEnv script_{"TIDEWHARF_HELM_SCRIPT", script().string()};
  ScopedEnv repos_{"TIDEWHARF_HELM_REPOS", std::nullopt};
  ScopedEnv tmpdir_{"TMPDIR", tmp_dir().string()};
  std::string kubeconfig_;
  std::string file_cluster_;

};

Args joined(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(HelmCommands, ReleaseChangesPassOptionsThenNames) {
  const Args two = {"--kube-context", "standin"};
  const Args four = file_cluster_args();
  const struct {
    std::string command;
    json args;
    Args expected;  // "VALUES" stands for the values file's path
    std::optional<std::string> values_file;
  } cases[] = {
      {"k8s_helm_install_chart",
       {{"clusterId", file_cluster_}, {"namespace", "web"}, {"releaseName", "r"}, {"chart", "repo/web"}},
       joined({{"install"}, four, {"--namespace", "web", "--", "r", "repo/web"}}),
       std::nullopt},
      {"k8s_helm_install_chart",
       {{"clusterId", "plain"}, {"namespace", ""}, {"releaseName", "my release"}, {"chart", "./c"},
        {"version", ""}, {"values", nullptr}},
       joined({{"install"}, two, {"--namespace", "", "--", "my release", "./c"}}),
       std::nullopt},
      {"k8s_helm_install_chart",
       {{"clusterId", "plain"}, {"namespace", "a"}, {"releaseName", "r"}, {"chart", "c"}, {"version", "1.0.0"},
        {"values", " \n\t\n"}},
       joined({{"install"}, two, {"--namespace", "a", "--version", "1.0.0", "--", "r", "c"}}),
       std::nullopt},
      {"k8s_helm_upgrade",
       {{"clusterId", file_cluster_}, {"namespace", "a"}, {"releaseName", "-r"}, {"chart", "--dry-run"},
        {"version", "  "}, {"values", "\n\nreplicas: 2\nname: x\n\n"}},
       joined({{"upgrade"}, four, {"--namespace", "a", "--version", "  ", "--values", "VALUES", "--", "-r", "--dry-run"}}),
       "\n\nreplicas: 2\nname: x\n\n"},
      {"k8s_helm_install_chart",
       {{"clusterId", "plain"}, {"namespace", "a"}, {"releaseName", "r"}, {"chart", "c"}, {"values", "a: 1"}},
       joined({{"install"}, two, {"--namespace", "a", "--values", "VALUES", "--", "r", "c"}}),
       "a: 1"},
      {"k8s_helm_rollback",
       {{"clusterId", file_cluster_}, {"namespace", "a"}, {"releaseName", "r"}, {"revision", 3}},
       joined({{"rollback"}, four, {"--namespace", "a", "--", "r", "3"}}),
       std::nullopt},
      {"k8s_helm_rollback",
       {{"clusterId", "plain"}, {"namespace", ""}, {"releaseName", "--all"}, {"revision", -1}},
       joined({{"rollback"}, two, {"--namespace", "", "--", "--all", "-1"}}),
       std::nullopt},
      {"k8s_helm_rollback",
       {{"clusterId", "plain"}, {"namespace", "a"}, {"releaseName", "r"}, {"revision", 0}},
       joined({{"rollback"}, two, {"--namespace", "a", "--", "r", "0"}}),
       std::nullopt},
      {"k8s_helm_uninstall",
       {{"clusterId", file_cluster_}, {"namespace", "a"}, {"releaseName", "-x"}},
       joined({{"uninstall"}, four, {"--namespace", "a", "--", "-x"}}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(runtime_.resolved_text(c.command, c.args), "null");
    Run run = only_run();
    if (c.values_file) {
      ASSERT_EQ(run.values["content"], *c.values_file);
      EXPECT_EQ(run.values["mode"], "0600");
      const std::filesystem::path path = run.values["path"].get<std::string>();
      EXPECT_EQ(path.parent_path(), tmp_dir());
      EXPECT_TRUE(re2::RE2::FullMatch(path.filename().string(), R"(\.tmp[A-Za-z0-9]{6})")) << path;
      for (auto& arg : run.argv) {
        if (arg == path.string()) arg = "VALUES";
      }
    } else {
      EXPECT_TRUE(run.values.is_null());
    }
    EXPECT_EQ(run.argv, c.expected);
    EXPECT_TRUE(tmp_empty());
  }
}

TEST_F(HelmCommands, ReleaseChangeFailures) {
  const json install = {{"clusterId", "plain"}, {"namespace", "a"}, {"releaseName", "r"}, {"chart", "c"},
                        {"values", "a: 1\n"}};
  // helm's verdict: standard error trimmed, else standard output trimmed;
  // the values file was there while helm ran and is gone after.
  const struct {
    std::string out, err;
    std::string message;
  } failures[] = {
      {"NOTES: fine\n", "Error: UPGRADE FAILED: \"r\" has no deployed releases\n",
       "Error: UPGRADE FAILED: \"r\" has no deployed releases"},
      {"   indented reason\n", " \n\t", "indented reason"},
      {"", "", ""},
  };
  for (const auto& f : failures) {
    script_run("install", f.out, f.err, 1);
    EXPECT_EQ(refusal("k8s_helm_install_chart", install), (json{{"type", "Command"}, {"message", f.message}}));
    EXPECT_EQ(only_run().values["content"], "a: 1\n");
    EXPECT_TRUE(tmp_empty());
  }
  // Notes printed and a warning on standard error: success.
  script_run("install", "NOTES: thanks\n", "WARNING: kubeconfig is group-readable\n", 0);
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_install_chart", install), "null");
  only_run();

  // An unknown cluster: no file, no helm.
  for (const char* command : {"k8s_helm_install_chart", "k8s_helm_upgrade", "k8s_helm_rollback", "k8s_helm_uninstall"}) {
    json args = install;
    args["clusterId"] = "x";
    args["revision"] = 1;
    EXPECT_EQ(refusal(command, args), (json{{"type", "Error"}, {"message", "Cluster metadata not found for 'x'"}}));
  }
  // A revision that is no 32-bit integer is the shell's argument error.
  for (const json& revision : {json("3"), json(2.5), json(3000000000LL), json(nullptr)}) {
    const auto answer = runtime_.call(
        "k8s_helm_rollback", {{"clusterId", "plain"}, {"namespace", "a"}, {"releaseName", "r"}, {"revision", revision}});
    EXPECT_FALSE(answer.resolved) << revision;
    EXPECT_NE(answer.text.find("revision"), std::string::npos) << answer.text;
  }
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(tmp_empty());

  // No helm anywhere: the values file comes and goes, nothing runs.
  {
    ScopedEnv no_helm("PATH", "/usr/bin:/bin");
    EXPECT_EQ(refusal("k8s_helm_install_chart", install),
              (json{{"type", "Command"}, {"message", "Helm is not installed"}}));
    EXPECT_EQ(refusal("k8s_helm_repo_list", json::object()),
              (json{{"type", "Command"}, {"message", "Helm is not installed"}}));
  }
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(tmp_empty());

  // A managed helm that cannot be started: IoError with the system's text.
  write_bytes(tool_dir() / "helm", "not a program");
  std::filesystem::permissions(tool_dir() / "helm", std::filesystem::perms::owner_all);
  EXPECT_EQ(refusal("k8s_helm_repo_update", json::object()),
            (json{{"type", "IoError"}, {"message", "Exec format error"}}));

  // A values folder that cannot take the file.
  std::filesystem::remove(tool_dir() / "helm");
  ScopedEnv gone("TMPDIR", (work_.path() / "no such folder").string());
  EXPECT_EQ(refusal("k8s_helm_install_chart", install)["type"], "IoError");
  const std::string message = refusal("k8s_helm_install_chart", install)["message"];
  EXPECT_TRUE(message.starts_with("No such file or directory at path " + (work_.path() / "no such folder").string() + "/.tmp"))
      << message;
  EXPECT_TRUE(runs().empty());
}

TEST_F(HelmCommands, Repositories) {
  ScopedEnv repos("TIDEWHARF_HELM_REPOS", (work_.path() / "repos.json").string());
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_repo_list", json::object()), "[]");
  EXPECT_EQ(only_run().argv, (Args{"repo", "list", "-o", "json"}));
  for (const auto& [name, url] : {std::pair{"b", "https://charts.test/b"}, std::pair{"-a", "https://charts.test/a"},
                                  std::pair{"", ""}}) {
    EXPECT_EQ(runtime_.resolved_text("k8s_helm_repo_add", {{"name", name}, {"url", url}}), "null");
    EXPECT_EQ(only_run().argv, (Args{"repo", "add", "--", name, url}));
  }
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_repo_list", json::object()),
            R"([{"name":"b","url":"https://charts.test/b"},{"name":"-a","url":"https://charts.test/a"},{"name":"","url":""}])");
  EXPECT_EQ(refusal("k8s_helm_repo_add", {{"name", "b"}, {"url", "u"}}),
            (json{{"type", "Command"},
                  {"message", "Error: repository name (b) already exists, please specify a different name"}}));
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_repo_remove", {{"name", "-a"}}), "null");
  runs();
  std::filesystem::remove(work_.path() / "argv.jsonl");
  EXPECT_EQ(refusal("k8s_helm_repo_remove", {{"name", "-a"}})["message"], "Error: no repo named \"-a\" found");
  EXPECT_EQ(only_run().argv, (Args{"repo", "remove", "--", "-a"}));
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_repo_update", json::object()), "null");
  EXPECT_EQ(only_run().argv, (Args{"repo", "update"}));
  // Missing or ill-typed arguments never start helm.
  EXPECT_FALSE(runtime_.call("k8s_helm_repo_add", {{"name", "x"}}).resolved);
  EXPECT_FALSE(runtime_.call("k8s_helm_repo_remove", {{"name", 1}}).resolved);
  EXPECT_TRUE(runs().empty());
}

TEST_F(HelmCommands, RowsHelmPrints) {
  const struct {
    std::string run, command;
    std::string printed;
    std::string answer;  // starts with "!" for a SerializeError's message
  } cases[] = {
      {"repo-list", "k8s_helm_repo_list", "", "!EOF while parsing a value at line 1 column 0"},
      {"repo-list", "k8s_helm_repo_list", " [ ] \n", "[]"},
      {"repo-list", "k8s_helm_repo_list", R"([{"name":"a","url":"u","extra":{"x":1}},{"url":"v","name":"b"}])",
       R"([{"name":"a","url":"u"},{"name":"b","url":"v"}])"},
      {"repo-list", "k8s_helm_repo_list", R"([{"name":"a"}])", "!missing field `url` at line 1 column 13"},
      {"repo-list", "k8s_helm_repo_list", R"([{"name":"a","name":"b","url":"u"}])",
       "!duplicate field `name` at line 1 column 19"},
      {"repo-list", "k8s_helm_repo_list", R"(["a"])",
       "!invalid type: string \"a\", expected struct HelmRepoRow at line 1 column 4"},
      {"repo-list", "k8s_helm_repo_list", "[] x", "!trailing characters at line 1 column 4"},
      {"search-repo", "k8s_helm_search",
       R"([{"name":"r/web","version":"2.0.0","app_version":"","description":"d","extra":1},)"
       R"({"name":"r/web","version":"1.0.0","app_version":"1.0","description":""}])",
       R"([{"name":"r/web","version":"2.0.0","appVersion":"","description":"d"},)"
       R"({"name":"r/web","version":"1.0.0","appVersion":"1.0","description":""}])"},
      {"search-repo", "k8s_helm_search", R"([{"name":"r/web","version":"2","app_version":"1"}])",
       "!missing field `description` at line 1 column 49"},
      {"search-repo", "k8s_helm_search", R"([1])",
       "!invalid type: integer `1`, expected struct HelmSearchChart at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    script_run(c.run, c.printed, "a warning\n", 0);
    const json args = c.command == "k8s_helm_search" ? json{{"keyword", "web"}} : json::object();
    if (c.answer.starts_with("!")) {
      EXPECT_EQ(refusal(c.command, args), (json{{"type", "SerializeError"}, {"message", c.answer.substr(1)}}));
    } else {
      EXPECT_EQ(runtime_.resolved_text(c.command, args), c.answer);
    }
  }
  std::filesystem::remove(work_.path() / "argv.jsonl");
  script_run("search-repo", "[]", "", 0);
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_search", {{"keyword", ""}}), "[]");
  EXPECT_EQ(only_run().argv, (Args{"search", "repo", "--versions", "-o", "json", "--", ""}));
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_search", {{"keyword", "--devel"}}), "[]");
  EXPECT_EQ(only_run().argv, (Args{"search", "repo", "--versions", "-o", "json", "--", "--devel"}));
}

TEST_F(HelmCommands, ShowValues) {
  const struct {
    json args;
    Args expected;
  } cases[] = {
      {{{"chart", "r/web"}}, {"show", "values", "--", "r/web"}},
      {{{"chart", "r/web"}, {"version", nullptr}}, {"show", "values", "--", "r/web"}},
      {{{"chart", "r/web"}, {"version", ""}}, {"show", "values", "--", "r/web"}},
      {{{"chart", "-r"}, {"version", " 1.0 "}}, {"show", "values", "--version", " 1.0 ", "--", "-r"}},
  };
  script_run("show-values", "# defaults\nreplicas: 1\n", "", 0);
  for (const auto& c : cases) {
    EXPECT_EQ(runtime_.resolved_text("k8s_helm_show_values", c.args), R"("# defaults\nreplicas: 1\n")");
    EXPECT_EQ(only_run().argv, c.expected);
  }
  script_run("show-values", "", "", 0);
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_show_values", {{"chart", "c"}}), R"("")");
  script_run("show-values", "bad \xff\n", "", 0);
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_show_values", {{"chart", "c"}}), "\"bad \xEF\xBF\xBD\\n\"");
  EXPECT_FALSE(runtime_.call("k8s_helm_show_values", {{"version", "1"}}).resolved);
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
