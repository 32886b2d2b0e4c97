#include "core/apps/compose_documents.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <vector>

namespace tidewharf::core::apps {
namespace {

std::vector<std::string> keys_of(const YAML::Node& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) out.push_back(entry.first.as<std::string>());
  return out;
}

std::vector<std::string> texts_of(const YAML::Node& seq) {
  std::vector<std::string> out;
  for (const auto& item : seq) {
    out.push_back(item.as<std::string>());
  }
  return out;
}

// A scalar the emitter had to quote reads back with the "!" tag; a plain one
// must then not look like a number, a boolean or a null.
void expect_string(const YAML::Node& node, const std::string& text) {
  ASSERT_TRUE(node.IsScalar());
  EXPECT_EQ(node.as<std::string>(), text);
  if (node.Tag() == "?") {
    int number = 0;
    bool flag = false;
    EXPECT_FALSE(YAML::convert<int>::decode(node, number)) << text;
    EXPECT_FALSE(YAML::convert<bool>::decode(node, flag)) << text;
    EXPECT_FALSE(node.IsNull()) << text;
  }
}

TEST(SynthesizeCompose, WritesOnlyPresentKeysInOrder) {
  CanonicalConfig only_image{.kind = "container", .image = "nginx:1"};
  auto doc = YAML::Load(synthesize_compose_yaml(only_image, {}, {}));
  EXPECT_EQ(keys_of(doc), std::vector<std::string>{"services"});
  EXPECT_EQ(keys_of(doc["services"]), std::vector<std::string>{"app"});
  EXPECT_EQ(keys_of(doc["services"]["app"]), std::vector<std::string>{"image"});

  CanonicalConfig restart_only{.kind = "container", .restart_policy = "always"};
  EXPECT_EQ(keys_of(YAML::Load(synthesize_compose_yaml(restart_only, {}, {}))["services"]["app"]),
            std::vector<std::string>{"restart"});

  CanonicalConfig full{.kind = "container", .image = "", .restart_policy = "unless-stopped"};
  full.command = "npm start";
  full.ports = {{.host = "8080", .container = "80"}};
  full.volumes = {{.target = "/data"}};
  full.env = {{.name = "B", .default_value = "1"}, {.name = "A"}};
  const auto app = YAML::Load(synthesize_compose_yaml(full, {}, {}))["services"]["app"];
  EXPECT_EQ(keys_of(app), (std::vector<std::string>{"image", "restart", "ports", "volumes", "environment", "command"}));
  expect_string(app["image"], "");
  expect_string(app["command"], "npm start");
  EXPECT_EQ(texts_of(app["environment"]), (std::vector<std::string>{"B=${B}", "A=${A}"}));
}

TEST(SynthesizeCompose, PortEntriesAndOverrides) {
  struct Case {
    PortBindingDecl port;
    std::map<std::string, std::string> overrides;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {{.host = "8080", .container = "80"}, {}, "8080:80"},
      {{.host = "8080", .container = "80"}, {{"8080:80/tcp", "9090"}}, "9090:80"},
      {{.host = "8080", .container = "80"}, {{"8080:80/tcp", "   "}}, "8080:80"},
      {{.host = "8080", .container = "80"}, {{"8080:80/tcp", " 9090"}}, " 9090:80"},
      {{.host = "8080", .container = "80", .protocol = ""}, {{"8080:80/tcp", "7070"}}, "7070:80"},
      {{.host = "53", .container = "53", .protocol = "udp"}, {}, "53:53/udp"},
      {{.host = "53", .container = "53", .protocol = "TCP"}, {}, "53:53/TCP"},
      {{.host = "1", .container = "2", .label = "web"}, {{"1:2/tcp", "5"}}, "1:2"},
      {{.host = "1", .container = "2", .label = "web"}, {{"label:web", "6"}}, "6:2"},
      {{.host = "1", .container = "2", .label = ""}, {{"1:2/tcp", "7"}}, "7:2"},
  };
  for (const auto& c : cases) {
    CanonicalConfig config{.kind = "container", .ports = {c.port}};
    const auto ports = YAML::Load(synthesize_compose_yaml(config, {}, c.overrides))["services"]["app"]["ports"];
    ASSERT_EQ(ports.size(), 1U);
    expect_string(ports[0], c.entry);
  }
}

TEST(SynthesizeCompose, VolumesReferToTheirVariables) {
  CanonicalConfig config{.kind = "container"};
  config.volumes = {{.target = "/data"}, {.target = "/config", .readonly = true},
                    {.target = "/media", .readonly = true}};
  const auto volumes = YAML::Load(synthesize_compose_yaml(config, {{"/data", "APP_DATA"}, {"/media", "M"}}, {}))
      ["services"]["app"]["volumes"];
  EXPECT_EQ(texts_of(volumes), (std::vector<std::string>{"${APP_DATA}:/data", "/config:ro", "${M}:/media:ro"}));
}

OverrideInputs inputs_of(std::string mode) {
  return {.app_id = "a1", .template_id = "t1", .template_source = "s1", .project_name = "blog",
          .network_mode = std::move(mode), .services = {"web", "db"}};
}

TEST(OverrideYaml, LabelsEnvironmentAndNetworkModes) {
  for (const std::string mode : {"default", "", "bridge", "Host"}) {
    const auto doc = YAML::Load(generate_override_yaml(inputs_of(mode)));
    EXPECT_EQ(keys_of(doc), std::vector<std::string>{"services"}) << mode;
    EXPECT_EQ(keys_of(doc["services"]), (std::vector<std::string>{"web", "db"}));
    EXPECT_EQ(keys_of(doc["services"]["web"]), std::vector<std::string>{"labels"});
    const auto labels = doc["services"]["db"]["labels"];
    EXPECT_EQ(keys_of(labels), (std::vector<std::string>{kAppIdLabel, kTemplateIdLabel, kTemplateSourceLabel}));
    EXPECT_EQ(labels[kTemplateSourceLabel].as<std::string>(), "s1");
  }
  for (const std::string mode : {"host", "none"}) {
    const auto doc = YAML::Load(generate_override_yaml(inputs_of(mode)));
    EXPECT_EQ(doc["services"]["web"]["network_mode"].as<std::string>(), mode);
    EXPECT_FALSE(doc["networks"]);
  }

  auto managed = inputs_of("managed");
  managed.environment = {{"PORT", "8080"}, {"FLAG", "yes"}, {"EMPTY", ""}};
  auto doc = YAML::Load(generate_override_yaml(managed));
  for (const char* service : {"web", "db"}) {
    const auto entry = doc["services"][service];
    EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"labels", "environment", "networks"}));
    EXPECT_EQ(keys_of(entry["environment"]), (std::vector<std::string>{"EMPTY", "FLAG", "PORT"}));
    expect_string(entry["environment"]["PORT"], "8080");
    expect_string(entry["environment"]["FLAG"], "yes");
    expect_string(entry["environment"]["EMPTY"], "");
    EXPECT_EQ(texts_of(entry["networks"]), std::vector<std::string>{"app"});
  }
  EXPECT_EQ(keys_of(doc["networks"]["app"]), (std::vector<std::string>{"name", "labels"}));
  EXPECT_EQ(doc["networks"]["app"]["name"].as<std::string>(), "tidewharf_blog");
  EXPECT_EQ(keys_of(doc["networks"]["app"]["labels"]), std::vector<std::string>{kAppIdLabel});

  auto external = inputs_of("external");
  doc = YAML::Load(generate_override_yaml(external));
  EXPECT_EQ(keys_of(doc["networks"]["app"]), std::vector<std::string>{"external"});
  EXPECT_TRUE(doc["networks"]["app"]["external"].as<bool>());
  external.external_network_name = "proxy";
  doc = YAML::Load(generate_override_yaml(external));
  EXPECT_EQ(keys_of(doc["networks"]["app"]), (std::vector<std::string>{"external", "name"}));
  EXPECT_EQ(doc["networks"]["app"]["name"].as<std::string>(), "proxy");
}

TEST(OverrideYaml, VolumesAndEmptyServices) {
  OverrideInputs inputs{.app_id = "a1", .template_id = "t1", .template_source = "s1", .project_name = "p",
                        .network_mode = "managed", .volumes = {"db", "cache"}};
  inputs.services = {"web", "web"};
  auto doc = YAML::Load(generate_override_yaml(inputs));
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"services", "volumes", "networks"}));
  EXPECT_EQ(keys_of(doc["services"]), std::vector<std::string>{"web"});
  EXPECT_EQ(keys_of(doc["volumes"]), (std::vector<std::string>{"cache", "db"}));
  EXPECT_EQ(keys_of(doc["volumes"]["db"]["labels"]), (std::vector<std::string>{kAppIdLabel, kTemplateIdLabel}));

  inputs.services.clear();
  inputs.network_mode = "default";
  doc = YAML::Load(generate_override_yaml(inputs));
  ASSERT_TRUE(doc["services"].IsMap());
  EXPECT_EQ(doc["services"].size(), 0U);
  EXPECT_TRUE(doc["volumes"]);
}

}  // namespace
}  // namespace tidewharf::core::apps
