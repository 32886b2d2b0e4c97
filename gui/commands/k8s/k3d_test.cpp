/*
 * Checks the k3d helpers that start no process, and the JSON forms of the cluster and tool
 * records. Most tests are tables: a row holds an input and its exact result, and the loop prints
 * the input when they differ. The argument test first reads its configuration from JSON text and
 * then builds the arguments, so one row covers both the reader and the builder. The last test goes
 * the other way, from records to text. The tests share no state and can run in any order.
 */
#include "gui/commands/k8s/k3d.hpp"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "core/error/command_error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using core::error::CommandError;

// The search needs the text "k3d version v", so the k3s line is never taken and "k3d version
// 5.6.0" finds nothing. It may start in the middle of a line, and it ends after three numbers:
// "v5.6.0-rc.1" gives "5.6.0".
TEST(K3dVersion, FoundInTheOutput) {
  const struct {
    const char* output;
    std::optional<std::string> version;
    bool too_old;
  } cases[] = {
      {"k3d version v5.6.0\nk3s version v1.27.4-k3s1 (default)\n", "5.6.0", false},
      {"k3d version v4.4.8\n", "4.4.8", true},
      {"k3d version v5.0.0", "5.0.0", false},
      {"k3d version v5.0.10", "5.0.10", false},
      {"k3d version v4.99.99", "4.99.99", true},
      {"k3d version v5.6.0-rc.1", "5.6.0", false},
      {"k3d version v05.0.0", "05.0.0", false},  // does not parse: new enough
      {"my k3d version v5.1.2 build", "5.1.2", false},
      {"k3d version 5.6.0", std::nullopt, false},
      {"  dev-build  \n", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_k3d_version(c.output), c.version) << c.output;
    // Rows without a version have nothing to compare, so their too_old value is not used.
    if (c.version) EXPECT_EQ(k3d_version_too_old(*c.version), c.too_old) << c.output;
  }
  // Without a version the trimmed output stands in for it, and empty output stays empty.
  EXPECT_EQ(k3d_version_text("  dev-build  \n"), "dev-build");
  EXPECT_EQ(k3d_version_text(""), "");
}

// The rules are tried in the order length, characters, leading hyphen, and the first one broken
// gives the message. "-dev_" breaks the last two and so reports the characters.
TEST(K3dClusterName, Rules) {
  const std::string letters64(64, 'a');
  // The name is 40 characters of 2 bytes each, 80 bytes in all. It fails on length, which shows
  // that the limit of 64 counts bytes; a single such character passes the length rule and fails on
  // the characters.
  std::string two_byte;
  for (int i = 0; i < 40; ++i) two_byte += "\xC3\xA9";
  const char* length = "Cluster name must be 1-64 characters";
  const char* chars = "Cluster name may only contain alphanumeric characters, hyphens, and dots";
  const char* hyphen = "Cluster name must not start with a hyphen";
  const struct {
    std::string name;
    const char* error;  // nullptr: valid
  } cases[] = {
      {letters64, nullptr}, {letters64 + "a", length}, {"", length},         {two_byte, length},
      {"-dev", hyphen},     {"-dev_", chars},          {"my.cluster-1", nullptr}, {"a b", chars},
      {"a_b", chars},       {"\xC3\xA9", chars},       {"Dev.9", nullptr},
  };
  for (const auto& c : cases) {
    try {
      validate_cluster_name(c.name);
      EXPECT_EQ(c.error, nullptr) << c.name;
    } catch (const CommandError& e) {
      // Ends the test when a valid name was refused, before the null pointer is compared as a
      // message below.
      ASSERT_NE(c.error, nullptr) << c.name;
      EXPECT_EQ(e.kind(), CommandError::Kind::Other);
      EXPECT_EQ(e.message(), c.error) << c.name;
    }
  }
  // A generated name must also satisfy the rules for typed names, since creation checks it the
  // same way. At 18 bytes it is well within the limit.
  for (int i = 0; i < 20; ++i) {
    const std::string generated = generated_cluster_name();
    EXPECT_TRUE(re2::RE2::FullMatch(generated, "tidewharf-[0-9a-f]{8}")) << generated;
    validate_cluster_name(generated);
  }
}

// Options come out in a fixed order, whatever the order of the JSON keys: the row with timeout,
// noLb and kubeApiPort gives --api-port, --no-lb, --timeout.
TEST(K3dClusterCreate, Arguments) {
  using Args = std::vector<std::string>;
  // Null counts as absent, but an empty image is still passed as an empty argument. A port mapping
  // without a protocol gets "tcp". The registry port is 5000 unless given and has no effect while
  // the registry is not enabled. The array form fills the fields by position: name first, servers
  // second, timeout last.
  const struct {
    const char* config;
    Args args;
  } cases[] = {
      {R"({"name":"dev"})", {"cluster", "create", "dev"}},
      {R"({"name":"dev","servers":1,"agents":2,"image":"rancher/k3s:v1"})",
       {"cluster", "create", "dev", "--servers", "1", "--agents", "2", "--image", "rancher/k3s:v1"}},
      {R"({"name":"dev","image":""})", {"cluster", "create", "dev", "--image", ""}},
      {R"({"name":"dev","portMappings":[{"host":8080,"container":80},{"host":5353,"container":53,"protocol":"udp"}]})",
       {"cluster", "create", "dev", "-p", "8080:80/tcp", "-p", "5353:53/udp"}},
      {R"({"name":"dev","enableRegistry":true})", {"cluster", "create", "dev", "--registry-create", "tidewharf-registry:5000"}},
      {R"({"name":"dev","enableRegistry":true,"registryPort":5001})",
       {"cluster", "create", "dev", "--registry-create", "tidewharf-registry:5001"}},
      {R"({"name":"dev","enableRegistry":false,"registryPort":5001})", {"cluster", "create", "dev"}},
      {R"({"name":"dev","registryPort":5001})", {"cluster", "create", "dev"}},
      {R"({"name":"dev","volumes":[{"source":"/h","destination":"/n"}],"envVars":{"A":"1"},"network":"net"})",
       {"cluster", "create", "dev", "--volume", "/h:/n", "--env", "A=1", "--network", "net"}},
      {R"({"name":"dev","noLb":false})", {"cluster", "create", "dev"}},
      {R"({"name":"dev","timeout":"120s","noLb":true,"kubeApiPort":6550})",
       {"cluster", "create", "dev", "--api-port", "6550", "--no-lb", "--timeout", "120s"}},
      {R"({"name":null,"servers":null})", {"cluster", "create", "x"}},
      {R"(["dev",1,null,null,null,null,null,null,null,null,null,null,"9s"])",
       {"cluster", "create", "dev", "--servers", "1", "--timeout", "9s"}},
  };
  for (const auto& c : cases) {
    const auto config = ::tidewharf::json::read_text<K3dClusterConfig>(c.config);
    // The name is passed apart from the configuration, so "x" takes the place of the name a
    // command would generate.
    EXPECT_EQ(k3d_create_args(config.name.value_or("x"), config), c.args) << c.config;
  }
  // These fail while reading, before any argument is built: a number given as text, ports outside
  // 0 to 65535, an array that is too short, a bare string, a volume without its fields and a
  // repeated key.
  for (const char* bad : {R"({"servers":"1"})", R"({"portMappings":[{"host":70000,"container":80}]})",
                          R"({"portMappings":[{"host":-1,"container":80}]})", R"(["dev"])", R"("dev")",
                          R"({"volumes":[{}]})", R"({"name":"a","name":"b"})"}) {
    EXPECT_THROW(::tidewharf::json::read_text<K3dClusterConfig>(bad), ::tidewharf::json::Error) << bad;
  }
  // Only the part of the message that names the expected type is fixed here. ADD_FAILURE is
  // reached only when nothing was thrown.
  try {
    ::tidewharf::json::read_text<K3dClusterConfig>("7");
    ADD_FAILURE();
  } catch (const ::tidewharf::json::Error& e) {
    EXPECT_NE(std::string(e.what()).find("struct K3dClusterConfig"), std::string::npos) << e.what();
  }
  // A missing required field inside a nested record is reported by its JSON key.
  try {
    ::tidewharf::json::read_text<K3dClusterConfig>(R"({"portMappings":[{}]})");
    ADD_FAILURE();
  } catch (const ::tidewharf::json::Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing field `host`"), std::string::npos) << e.what();
  }
}

// The comparison is on the text itself, so key order and spacing are part of what is checked, not
// only the values.
TEST(K8sClusterRecords, JsonForms) {
  const core::k8s::K8sClusterSummary dev{"k3d-dev", "dev", "k3d", "running", "k3d-dev"};
  // Alternatives 0 and 2 of K3dStatus hold the same type, so they are set by index; the index
  // alone decides between "installed" and "versionTooOld". A monostate writes its type with no
  // data key, while an unknown download total is written as null.
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {[] {
         K3dStatus installed;
         installed.value.emplace<0>(K3dInstallation{"5.6.0", K3dSource::managed});
         return ::tidewharf::json::to_text(installed);
       }(),
       R"({"type":"installed","data":{"version":"5.6.0","source":"managed"}})"},
      {::tidewharf::json::to_text(K3dStatus{std::monostate{}}), R"({"type":"notInstalled"})"},
      {[] {
         K3dStatus old;
         old.value.emplace<2>(K3dInstallation{"4.4.8", K3dSource::system});
         return ::tidewharf::json::to_text(old);
       }(),
       R"({"type":"versionTooOld","data":{"version":"4.4.8","source":"system"}})"},
      {::tidewharf::json::to_text(K3dUpdateStatus{"5.6.0", "5.7.4", true}),
       R"({"currentVersion":"5.6.0","latestVersion":"5.7.4","hasUpdate":true})"},
      {::tidewharf::json::to_text(K3dProgressMessage{std::string("say \"hi\" \\ there")}), R"({"type":"log","data":"say \"hi\" \\ there"})"},
      {::tidewharf::json::to_text(K3dProgressMessage{dev}),
       R"({"type":"done","data":{"id":"k3d-dev","name":"dev","clusterType":"k3d","status":"running","context":"k3d-dev"}})"},
      {::tidewharf::json::to_text(ToolInstallProgress{ToolDownloading{0, std::nullopt}}),
       R"({"type":"downloading","data":{"downloaded":0,"total":null}})"},
      {::tidewharf::json::to_text(ToolInstallProgress{ToolDownloading{5, 9}}), R"({"type":"downloading","data":{"downloaded":5,"total":9}})"},
      {::tidewharf::json::to_text(ToolInstallProgress{std::monostate{}}), R"({"type":"installing"})"},
      {::tidewharf::json::to_text(ToolInstallProgress{std::string("v3.16.1")}), R"({"type":"done","data":"v3.16.1"})"},
      {::tidewharf::json::to_text(HelmStatus{HelmVersion{"v3.16.1+g5a5449d"}}), R"({"type":"installed","data":{"version":"v3.16.1+g5a5449d"}})"},
      {::tidewharf::json::to_text(HelmStatus{std::monostate{}}), R"({"type":"notInstalled"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
