/*
 * Checks the policy through its public functions, mostly with tables that pair an input with the
 * rule ids it must yield. The comparisons use ordered id lists, so a wrong order or a repeated
 * finding fails as well as a missing one. Block-style text, settings only the parser can see,
 * variable replacement and the deployment check with accepted risks each have their own test.
 * Inputs are printed on failure, which identifies the table row.
 */
#include "core/apps/policy.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::apps {
namespace {

// Keeps only the ids, in the order found, so a reworded message breaks just the test that compares
// the texts.
std::vector<std::string> keys(const std::vector<PolicyFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.key);
  return out;
}

using Keys = std::vector<std::string>;

TEST(PolicyRules, TableOrderAndTexts) {
  const auto& rules = policy_rules();
  // Asserted rather than expected, because the lines below index into the table.
  ASSERT_EQ(rules.size(), 9u);
  EXPECT_EQ(rules[1].id, "docker-socket");
  EXPECT_EQ(rules[1].field, "volumes");
  // Compares the whole JSON text, so member names and their order are fixed as well. The message
  // ends in a parenthesis right before a quote, which would close a plain raw string; hence the x
  // delimiter.
  EXPECT_EQ(json::to_text(finding_of(rules[0])),
            R"x({"key":"privileged","field":"privileged","message":"compose runs a privileged container (full host capabilities)"})x");
}

TEST(PolicyRules, TextRules) {
  // The near misses matter as much as the hits. "trueish" and "true" followed by an accented
  // letter must not count as true, while a no-break space must count as white space. Case is
  // ignored for privileged but not for host. Two socket mounts give one finding, and the row that
  // starts with devices still reports privileged first, because results follow the table.
  const std::pair<const char*, Keys> cases[] = {
      {"services:\n  a:\n    image: x\n", {}},
      {"    privileged: true\n", {"privileged"}},
      {"privileged: 'true'", {"privileged"}},
      {"privileged:   \"true\"", {"privileged"}},
      {"PRIVILEGED: TRUE", {"privileged"}},
      {"privileged: false", {}},
      {"privileged: trueish", {}},
      // The text rule misses the space before the colon; the parsed
      // document holds the same setting and finds it.
      {"privileged : true", {"privileged"}},
      {"privileged: true\xc3\xa9", {}},
      {"privileged:\xc2\xa0true", {"privileged"}},
      {"- /var/run/docker.sock:/var/run/docker.sock", {"docker-socket"}},
      {"- /run/docker.sock:/x\n- /run/docker.sock:/y", {"docker-socket"}},
      {"- ${NOPE}:/var/run/docker.sock", {"docker-socket"}},
      {"network_mode: host", {"network-mode-host"}},
      {"network_mode: hostile", {}},
      {"network_mode: Host", {}},
      {"pid: \"host\"", {"pid-host"}},
      {"ipc: host", {"ipc-host"}},
      {"cap_add: []", {"cap-add"}},
      {"deploy:\n  resources:\n    reservations:\n      devices:\n", {"devices"}},
      {"security_opt:\n  - seccomp=unconfined", {"security-opt-unconfined"}},
      {"security_opt: [apparmor:unconfined]", {"security-opt-unconfined"}},
      {"security_opt:\n  - seccomp=default", {}},
      {"userns_mode: host", {"userns-host"}},
      {"devices:\ncap_add:\nprivileged: true\n- /run/docker.sock:/s", {"privileged", "docker-socket", "cap-add", "devices"}},
      {"\n\n  \n   privileged: true", {"privileged"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(keys(scan_policy(text)), expected) << text;
}

// Settings the text rules cannot see; the parsed document finds each.
TEST(PolicyRules, ParsedDocumentFindsWhatTheTextMisses) {
  // Covers flow style, JSON, quoted keys, merge keys and disguised socket paths:
  // "/var/run//x/../docker.sock" drops the empty segment and lets ".." cancel x, leaving
  // "/var/run/docker.sock". The last rows must stay empty: a command string that merely contains
  // "privileged: true" sets nothing, and text that does not parse falls back to the text patterns,
  // which find nothing in it.
  const std::pair<const char*, Keys> cases[] = {
      {"services: {a: {image: x, privileged: true}}", {"privileged"}},
      {R"({"services":{"a":{"privileged":true}}})", {"privileged"}},
      {"services:\n  a:\n    \"privileged\": true\n", {"privileged"}},
      {"services:\n  a:\n    'network_mode': 'host'\n", {"network-mode-host"}},
      {"services: {a: {network_mode: host, pid: host, ipc: host, userns_mode: host}}",
       {"network-mode-host", "pid-host", "ipc-host", "userns-host"}},
      {R"({"services":{"a":{"cap_add":["NET_ADMIN"],"devices":["/dev/x"]}}})", {"cap-add", "devices"}},
      {"services:\n  a:\n    volumes: [\"/run/./docker.sock:/s\"]\n", {"docker-socket"}},
      {"services:\n  a:\n    volumes:\n      - /var/run//x/../docker.sock:/s\n", {"docker-socket"}},
      {"services:\n  a:\n    volumes:\n      - {type: bind, source: /run/./docker.sock, target: /s}\n", {"docker-socket"}},
      {"services:\n  a:\n    volumes:\n      - type=bind,source=/var/./run/docker.sock,target=/s\n", {"docker-socket"}},
      {"services:\n  a:\n    volumes:\n      - ${SOCK:-/run/docker.sock}:/s\n", {"docker-socket"}},
      {"services:\n  a:\n    security_opt: {seccomp: unconfined}\n", {"security-opt-unconfined"}},
      {"x-base: &base {privileged: true}\nservices:\n  a:\n    <<: *base\n    image: x\n", {"privileged"}},
      {"x-base: &base\n  \"cap_add\": [SYS_ADMIN]\nservices:\n  a:\n    <<: [*base]\n", {"cap-add"}},
      {"services: {a: {privileged: false, command: \"privileged: true\"}}", {}},
      {"services: {a: {image: \"privileged\"}}", {}},
      {"{not yaml: [", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(keys(scan_policy(text)), expected) << text;
}

// Each list names the previous one twice, so a39 fully expanded would hold 2^39 copies of a0, and
// a walk that followed every alias would not finish in practice. The final setting is in flow
// style, which the text patterns miss, so its finding also shows that the walk reached the last
// line.
TEST(PolicyRules, NestedAliasesStayCheap) {
  std::string text = "a0: &a0 [x, x]\n";
  for (int i = 1; i < 40; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
            std::to_string(i - 1) + "]\n";
  }
  text += "services: {a: {privileged: true}}\n";
  EXPECT_EQ(keys(scan_policy(text)), Keys{"privileged"});
}

TEST(PolicyRules, Interpolation) {
  // EMPTY is set but empty, and NOPE is deliberately absent: the two differ when a reference has
  // no default and agree when it has one.
  const ComposeVariables vars = {{"SET", "v"}, {"EMPTY", ""}};
  // Names cannot start with a digit, and the "-" and ":?" forms are not recognised, so these
  // references come back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"${SET:-x}", "v"},      {"${EMPTY:-x}", "x"},  {"${NOPE:-x}", "x"},  {"${NOPE:-}", ""},
      {"${NOPE}", "${NOPE}"},  {"${SET}", "v"},       {"$SET-$EMPTY.", "v-."}, {"$NOPE", "$NOPE"},
      {"$$SET", "$$SET"},      {"$${SET}", "$${SET}"}, {"${1X}", "${1X}"},  {"$1", "$1"},
      {"${SET-x}", "${SET-x}"}, {"${SET:?e}", "${SET:?e}"}, {"a $ b", "a $ b"}, {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(interpolate_compose(text, vars), expected) << text;
}

TEST(PolicyRules, DeployCheck) {
  const std::string compose = "services:\n  a:\n    privileged: true\n    volumes:\n      - ${SOCK}:/s\n";
  const ComposeVariables vars = {{"SOCK", "/var/run/docker.sock"}};
  // The raw compose text holds only ${SOCK}; the socket path appears after the variable is filled
  // in.
  EXPECT_EQ(keys(check_deploy_policy(compose, vars, "", {})), (Keys{"privileged", "docker-socket"}));
  EXPECT_EQ(keys(check_deploy_policy(compose, vars, "", {"docker-socket"})), Keys{"privileged"});
  // Accepting devices, which was not found, does no harm.
  EXPECT_TRUE(check_deploy_policy(compose, vars, "", {"privileged", "docker-socket", "devices"}).empty());
  // Ids are compared with their case, so "Privileged" accepts nothing.
  EXPECT_EQ(keys(check_deploy_policy(compose, vars, "", {"Privileged", "docker-socket"})), Keys{"privileged"});
  EXPECT_EQ(keys(check_deploy_policy("services: {}", {}, "services:\n  a:\n    network_mode: host\n", {})),
            Keys{"network-mode-host"});
  // The same override as JSON is beyond the line-based patterns and is found by parsing the
  // override on its own.
  EXPECT_EQ(keys(check_deploy_policy("services: {}", {}, R"({"services":{"a":{"network_mode":"host"}}})", {})),
            Keys{"network-mode-host"});
  EXPECT_TRUE(check_deploy_policy("services: {}", {}, "", {"privileged"}).empty());
}

TEST(PolicyRules, SocketPath) {
  // Only trailing slashes are forgiven: a doubled leading slash or a ".." segment gives false, as
  // does a longer name such as docker.sock.bak. "///" is stripped down to an empty path.
  const std::pair<const char*, bool> cases[] = {
      {"/var/run/docker.sock", true}, {"/run/docker.sock//", true}, {"/var/run/docker.sock.bak", false},
      {"/var/run", false},            {"", false},                   {"///", false},
      {"//var/run/docker.sock", false}, {"/var/run/../run/docker.sock", false},
  };
  for (const auto& [path, socket] : cases) EXPECT_EQ(is_docker_socket_path(path), socket) << path;
}

}  // namespace
}  // namespace tidewharf::core::apps
