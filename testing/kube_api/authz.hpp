#pragma once

// Authorisation: everything is allowed except what a deny rule names, and
// the answer to "may I?" (SelfSubjectAccessReview) comes from the same rules.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tidewharf::testing::kube_api {

struct Identity;

// What a request asks to do; `resource` carries the subresource
// ("pods/log").
struct Attributes {
  std::string verb;
  std::string api_group;
  std::string resource;
  std::string ns;
  std::string name;
};

// Unset fields match anything.
struct DenyRule {
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::optional<std::string> verb;
  std::optional<std::string> api_group;
  std::optional<std::string> resource;
  std::optional<std::string> ns;
};

DenyRule deny_rule_from_json(const nlohmann::json& rule);

bool denied(const std::vector<DenyRule>& rules, const Identity& who, const Attributes& what);
// Throws the 403 a real server gives when the rules deny it.
void authorize(const std::vector<DenyRule>& rules, const Identity& who, const Attributes& what);
// The review with its "status" filled in.
nlohmann::json review_access(const std::vector<DenyRule>& rules, const Identity& who,
                             nlohmann::json review);

}  // namespace tidewharf::testing::kube_api
