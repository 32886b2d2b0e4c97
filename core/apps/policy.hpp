#pragma once

// The deployment policy: compose settings that hand a container power over
// the host. Every finding stops a deployment until the user accepts it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace re2 {
class RE2;
}

namespace tidewharf::core::apps {

struct PolicyRule {
  std::string_view id;
  std::string_view field;
  std::string_view message;
  const re2::RE2* pattern;
};

struct PolicyFinding {
  std::string key;
  std::string field;
  std::string message;
  friend bool operator==(const PolicyFinding&, const PolicyFinding&) = default;
};

using ComposeVariables = std::map<std::string, std::string, std::less<>>;

// The nine rules, always in this order, compiled once.
const std::vector<PolicyRule>& policy_rules();
// The rule of this id; an unknown id is a programming error.
const PolicyRule& policy_rule(std::string_view id);
PolicyFinding finding_of(const PolicyRule& rule);

// Replaces ${NAME}, ${NAME:-default} and $NAME as compose would; $$ and
// references to unknown names stay as written.
std::string interpolate_compose(std::string_view text, const ComposeVariables& variables);

// Every finding of the text, in table order, at most one per rule. The text
// rules are joined by the same rules tested on the parsed document, so a
// setting written in flow style, as JSON or under a quoted key is found too.
std::vector<PolicyFinding> scan_policy(std::string_view text);

// The findings of the compose text (interpolated) and the override document
// that the accepted risks leave.
std::vector<PolicyFinding> check_deploy_policy(std::string_view compose, const ComposeVariables& variables,
                                               std::string_view override_yaml,
                                               const std::vector<std::string>& accepted_risks);

// Whether a host path names the Docker socket (trailing slashes ignored).
bool is_docker_socket_path(std::string_view path);

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

template <>
inline constexpr auto record<core::apps::PolicyFinding> = record_def<core::apps::PolicyFinding>(
    "PolicyFinding", field("key", &core::apps::PolicyFinding::key),
    field("field", &core::apps::PolicyFinding::field), field("message", &core::apps::PolicyFinding::message));

// Compiled once, in policy.cpp.
#define TIDEWHARF_CORE_APPS_POLICY_RECORDS(X) X(core::apps::PolicyFinding)
TIDEWHARF_CORE_APPS_POLICY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
