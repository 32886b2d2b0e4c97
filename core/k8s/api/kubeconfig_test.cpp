#include "core/k8s/api/kubeconfig.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/k8s/api/client_config.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::k8s::api {
namespace {

using tidewharf::testing::ScopedEnv;
using tidewharf::testing::TempDir;

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string config_text(const std::string& current, const std::string& context, const std::string& server) {
  return "apiVersion: v1\nkind: Config\ncurrent-context: " + current + "\nclusters:\n- name: " + context +
         "\n  cluster: {server: '" + server + "', certificate-authority: ca/ca.crt}\nusers:\n- name: " + context +
         "\n  user: {token: t-" + context + "}\ncontexts:\n- name: " + context + "\n  context: {cluster: " + context +
         ", user: " + context + ", namespace: ns-" + context + "}\n";
}

std::vector<std::string> names(const Kubeconfig& config) {
  std::vector<std::string> out;
  for (const auto& [name, context] : config.contexts) out.push_back(name);
  return out;
}

TEST(Kubeconfig, MergesFilesFirstWinsAndSkipsMissingOnes) {
  TempDir dir;
  write(dir / "a/config", config_text("one", "one", "https://a.test:6443"));
  write(dir / "b/config", config_text("two", "two", "https://b.test:6443") +
                              "- name: one\n  context: {cluster: two, user: two}\n");
  ScopedEnv env("KUBECONFIG", (dir / "missing").string() + "::" + (dir / "a/config").string() + ":" +
                                  (dir / "b/config").string());
  auto config = read_kubeconfig(kubeconfig_paths());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->current_context, "one");
  EXPECT_EQ(names(*config), (std::vector<std::string>{"one", "two"}));
  // "one" is the first file's: its cluster, and paths relative to its folder.
  EXPECT_EQ(find_named(config->contexts, "one")->cluster, "one");
  EXPECT_EQ(find_named(config->clusters, "one")->ca_file, dir.path() / "a/ca/ca.crt");
  EXPECT_EQ(list_default_kubeconfig_contexts(), (std::vector<std::string>{"one", "two"}));
}

TEST(Kubeconfig, EmptyKubeconfigVariableMeansHomeConfig) {
  TempDir dir;
  write(dir / ".kube/config", config_text("home", "home", "https://h.test"));
  ScopedEnv home("HOME", dir.path().string());
  for (std::optional<std::string> value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv env("KUBECONFIG", value);
    EXPECT_EQ(list_default_kubeconfig_contexts(), std::vector<std::string>{"home"});
  }
  std::filesystem::remove(dir / ".kube/config");
  ScopedEnv env("KUBECONFIG", std::nullopt);
  EXPECT_FALSE(read_kubeconfig(kubeconfig_paths()));
  EXPECT_TRUE(list_default_kubeconfig_contexts().empty());
}

std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

TEST(Kubeconfig, ReadsEveryAcceptedEncoding) {
  std::string text = config_text("x", "x", "https://x.test");
  for (const std::string& bytes : {text, "\xEF\xBB\xBF" + text, utf16(text, false), utf16(text, true)}) {
    Kubeconfig config = parse_kubeconfig(bytes, "/cfg");
    EXPECT_EQ(names(config), std::vector<std::string>{"x"});
    EXPECT_EQ(find_named(config.users, "x")->token, "t-x");
  }
  // "é" as a UTF-16 pair of bytes, and a lone surrogate refused.
  EXPECT_EQ(kubeconfig_text(std::string("\xFF\xFE\xE9\x00", 4)), "\xC3\xA9");
  EXPECT_THROW(kubeconfig_text(std::string("\xFF\xFE\x00\xD8", 4)), KubeconfigError);
}

TEST(Kubeconfig, MalformedFilesFailWithoutQuotingThem) {
  TempDir dir;
  write(dir / "bad", "clusters: [ {name: secret-token-value\n");
  write(dir / "list", "- just\n- a list\n");
  for (const char* file : {"bad", "list"}) {
    try {
      read_kubeconfig({dir / file});
      ADD_FAILURE() << file;
    } catch (const KubeconfigError& e) {
      EXPECT_EQ(std::string(e.what()).find("secret-token-value"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find((dir / file).string()), std::string::npos) << e.what();
    }
  }
}

// The loader's messages, as the desktop program shows them; what() keeps
// the daemon's texts.
TEST(Kubeconfig, LoaderMessagesByKind) {
  TempDir dir;
  using Kind = KubeconfigError::Kind;
  write(dir / "yaml", "clusters: [ {name: secret-token-value\n");
  write(dir / "list", "- just\n- a list\n");
  write(dir / "nolist", "clusters: 7\n");
  write(dir / "le", std::string("\xFF\xFE\x00\xD8", 4));
  write(dir / "be", std::string("\xFE\xFF\x00", 3));
  write(dir / "latin", "contexts: [{name: caf\xE9}]\n");
  write(dir / "bom-bad", "\xEF\xBB\xBF\xFF\n");
  write(dir / "v1", "apiVersion: v1\nkind: Config\n");
  write(dir / "v2", "apiVersion: v2\nkind: Config\n");
  write(dir / "other-kind", "apiVersion: v1\nkind: Other\n");
  write(dir / "quote\\\"d", "- a\n");
  std::filesystem::create_directories(dir / "folder");
  const std::string d = dir.path().string();
  const struct {
    std::vector<std::string> files;
    Kind kind;
    std::string message;
  } cases[] = {
      {{"missing"}, Kind::FileMissing, "failed to read kubeconfig from '\"" + d + "/missing\"': No such file or directory"},
      {{"yaml"}, Kind::Yaml, "failed to parse kubeconfig YAML: end of map flow not found at line 2 column 1"},
      {{"list"}, Kind::Structure, "the structure of the parsed kubeconfig is invalid: the document is not a mapping"},
      {{"nolist"}, Kind::Structure, "the structure of the parsed kubeconfig is invalid: \"clusters\" is not a list"},
      {{"le"}, Kind::FileRead, "failed to read kubeconfig from '\"" + d + "/le\"': Invalid UTF-16 LE"},
      {{"be"}, Kind::FileRead, "failed to read kubeconfig from '\"" + d + "/be\"': Invalid UTF-16 BE"},
      {{"latin"}, Kind::FileRead, "failed to read kubeconfig from '\"" + d + "/latin\"': Invalid UTF-8"},
      {{"bom-bad"}, Kind::FileRead, "failed to read kubeconfig from '\"" + d + "/bom-bad\"': Invalid UTF-8"},
      {{"v1", "v2"}, Kind::ApiVersionMismatch, "kubeconfigs with mismatching api version cannot be merged"},
      {{"v1", "other-kind"}, Kind::KindMismatch, "kubeconfigs with mismatching kind cannot be merged"},
      {{"quote\\\"d"}, Kind::Structure, "the structure of the parsed kubeconfig is invalid: the document is not a mapping"},
  };
  for (const auto& c : cases) {
    std::vector<std::filesystem::path> paths;
    for (const auto& f : c.files) paths.push_back(dir / f);
    try {
      if (paths.size() == 1) {
        read_kubeconfig_file(paths[0]);
      } else {
        read_kubeconfig(paths);
      }
      ADD_FAILURE() << c.files[0];
    } catch (const KubeconfigError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.files[0];
      EXPECT_EQ(e.message(), c.message) << c.files[0];
      EXPECT_EQ(e.message().find("secret-token-value"), std::string::npos);
    }
  }
  // A path with a backslash and a double quote is quoted with escapes.
  EXPECT_EQ(quoted_path("/a\\b\"c"), "\"/a\\\\b\\\"c\"");
  // A folder cannot be read as a file.
  try {
    read_kubeconfig_file(dir / "folder");
    ADD_FAILURE();
  } catch (const KubeconfigError& e) {
    EXPECT_EQ(e.kind(), Kind::FileRead);
    EXPECT_TRUE(e.message().starts_with("failed to read kubeconfig from '\"" + d + "/folder\"': ")) << e.message();
  }
}

TEST(Kubeconfig, DefaultKubeconfigOutcomes) {
  TempDir dir;
  using Kind = KubeconfigError::Kind;
  {
    ScopedEnv list("KUBECONFIG", std::string());
    ScopedEnv home("HOME", std::string());
    try {
      read_default_kubeconfig();
      ADD_FAILURE();
    } catch (const KubeconfigError& e) {
      EXPECT_EQ(e.kind(), Kind::PathUnknown);
      EXPECT_EQ(e.message(), "failed to find the path of kubeconfig");
    }
  }
  {
    ScopedEnv list("KUBECONFIG", std::nullopt);
    ScopedEnv home("HOME", dir.path().string());
    try {
      read_default_kubeconfig();
      ADD_FAILURE();
    } catch (const KubeconfigError& e) {
      EXPECT_EQ(e.kind(), Kind::FileMissing);
      EXPECT_NE(e.message().find(dir.path().string() + "/.kube/config"), std::string::npos) << e.message();
    }
    write(dir / ".kube/config", "contexts:\n- name: a\n- name: b\n- name: a\n");
    EXPECT_EQ(names(read_default_kubeconfig()), (std::vector<std::string>{"a", "b", "a"}));
  }
}

struct ContextCase {
  const char* name;
  std::string yaml;
  const char* error;  // nullptr: loads
};

TEST(Kubeconfig, ContextsThatCannotBeUsed) {
  const std::string head = "clusters:\n- name: c\n  cluster: {server: 'https://c.test:6443', insecure-skip-tls-verify: true}\n";
  const ContextCase cases[] = {
      {"no such context", head, "context \"ctx\" not found"},
      {"missing cluster", head + "contexts:\n- name: ctx\n  context: {cluster: nope}\n", "cluster \"nope\" not found"},
      {"missing user", head + "contexts:\n- name: ctx\n  context: {cluster: c, user: u}\n", "user \"u\" not found"},
      {"auth provider",
       head + "users:\n- name: u\n  user: {auth-provider: {name: x}}\ncontexts:\n- name: ctx\n  context: {cluster: c, user: u}\n",
       "auth-provider logins are not supported"},
      {"bad server", "clusters:\n- name: c\n  cluster: {server: 'c.test'}\ncontexts:\n- name: ctx\n  context: {cluster: c}\n",
       "server address must start with https:// or http://"},
      {"bad base64",
       head + "users:\n- name: u\n  user: {client-certificate-data: '!!', client-key-data: 'a2V5'}\ncontexts:\n- name: ctx\n  "
              "context: {cluster: c, user: u}\n",
       "client certificate data is not base64: invalid symbol at offset 0"},
      {"no user is fine", head + "contexts:\n- name: ctx\n  context: {cluster: c}\n", nullptr},
  };
  for (const auto& c : cases) {
    Kubeconfig config = parse_kubeconfig(c.yaml, "/");
    if (!c.error) {
      ClientConfig loaded = client_config(config, "ctx");
      EXPECT_EQ(loaded.server.endpoint, (HostPort{"c.test", 6443})) << c.name;
      EXPECT_EQ(loaded.default_namespace, "default") << c.name;
      continue;
    }
    try {
      client_config(config, "ctx");
      ADD_FAILURE() << c.name;
    } catch (const KubeconfigError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
}

TEST(Kubeconfig, ServerAddresses) {
  EXPECT_EQ(parse_server_url("https://10.0.0.1").endpoint, (HostPort{"10.0.0.1", 443}));
  EXPECT_EQ(parse_server_url("http://k.test").endpoint, (HostPort{"k.test", 80}));
  auto v6 = parse_server_url("https://[::1]:6443/base/");
  EXPECT_EQ(v6.endpoint, (HostPort{"::1", 6443}));
  EXPECT_EQ(v6.base_path, "/base");
  for (const char* bad : {"https://", "https://k.test:0", "https://k.test:99999", "https://k.test:x", "https://[::1",
                          "https://k.test?x=1"})
    EXPECT_THROW(parse_server_url(bad), KubeconfigError) << bad;
}

TEST(Kubeconfig, EnvironmentProxyExceptions) {
  struct Case {
    const char* host;
    const char* no_proxy;
    bool proxied;
  } cases[] = {
      {"k.example.com", "", true},
      {"127.0.0.1", "", false},
      {"127.3.4.5", "", false},
      {"::1", "", false},
      {"localhost", "", false},
      {"k.example.com", "*", false},
      {"k.example.com", "other.test, example.com", false},
      {"k.example.com", ".example.com", false},
      {"K.Example.COM", "k.example.com:6443", false},
      {"notexample.com", "example.com", true},
      {"10.1.2.3", "10.1.2.3", false},
      {"10.1.2.4", "10.1.2.3", true},
      {"fd00::1", "[fd00::1]:443", false},
  };
  for (const auto& c : cases) EXPECT_EQ(environment_proxy_applies(c.host, c.no_proxy), c.proxied) << c.host << " / " << c.no_proxy;
}

TEST(Kubeconfig, ProxyChoice) {
  KubeCluster cluster{.server = "https://k.example.com"};
  ScopedEnv upper("HTTPS_PROXY", "");
  ScopedEnv lower("https_proxy", "http://lower.test:3128");
  ScopedEnv no_upper("NO_PROXY", std::nullopt);
  ScopedEnv no_lower("no_proxy", std::nullopt);
  EXPECT_EQ(cluster_proxy(cluster, "k.example.com"), (HostPort{"lower.test", 3128}));
  EXPECT_EQ(cluster_proxy(cluster, "127.0.0.1"), std::nullopt);
  {
    ScopedEnv no("no_proxy", "example.com");
    EXPECT_EQ(cluster_proxy(cluster, "k.example.com"), std::nullopt);
  }
  // The cluster's own proxy is used for loopback too.
  cluster.proxy_url = "http://own.test:8080";
  EXPECT_EQ(cluster_proxy(cluster, "127.0.0.1"), (HostPort{"own.test", 8080}));
  cluster.proxy_url = "socks5://own.test:1080";
  EXPECT_THROW(cluster_proxy(cluster, "k.example.com"), KubeconfigError);
}

}  // namespace
}  // namespace tidewharf::core::k8s::api
