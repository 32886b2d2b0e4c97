#include "testing/kube_api/authz.hpp"

#include <algorithm>

#include "testing/kube_api/api.hpp"
#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

bool matches(const std::optional<std::string>& want, const std::string& have) {
  return !want || *want == have;
}

bool rule_holds(const DenyRule& rule, const Identity& who, const Attributes& what) {
  bool group_ok = !rule.group ||
                  std::find(who.groups.begin(), who.groups.end(), *rule.group) != who.groups.end();
  return matches(rule.user, who.user) && group_ok && matches(rule.verb, what.verb) &&
         matches(rule.api_group, what.api_group) && matches(rule.resource, what.resource) &&
         matches(rule.ns, what.ns);
}

std::optional<std::string> optional_field(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
  return j[key].get<std::string>();
}

}  // namespace

DenyRule deny_rule_from_json(const nlohmann::json& rule) {
  return {optional_field(rule, "user"),     optional_field(rule, "group"),
          optional_field(rule, "verb"),     optional_field(rule, "apiGroup"),
          optional_field(rule, "resource"), optional_field(rule, "namespace")};
}

bool denied(const std::vector<DenyRule>& rules, const Identity& who, const Attributes& what) {
  return std::any_of(rules.begin(), rules.end(),
                     [&](const DenyRule& r) { return rule_holds(r, who, what); });
}

void authorize(const std::vector<DenyRule>& rules, const Identity& who, const Attributes& what) {
  if (!denied(rules, who, what)) return;
  auto slash = what.resource.find('/');
  std::string base = what.resource.substr(0, slash);
  std::string qualified = what.api_group.empty() ? base : base + "." + what.api_group;
  std::string subject = what.name.empty() ? qualified : qualified + " \"" + what.name + "\"";
  std::string where =
      what.ns.empty() ? " at the cluster scope" : " in the namespace \"" + what.ns + "\"";
  std::string message = subject + " is forbidden: User \"" + who.user + "\" cannot " + what.verb +
                        " resource \"" + what.resource + "\" in API group \"" + what.api_group +
                        "\"" + where;
  nlohmann::json details = {{"kind", base}};
  if (!what.name.empty()) details["name"] = what.name;
  if (!what.api_group.empty()) details["group"] = what.api_group;
  throw ApiError(403, "Forbidden", message, details);
}

nlohmann::json review_access(const std::vector<DenyRule>& rules, const Identity& who,
                             nlohmann::json review) {
  auto spec = review.value("spec", nlohmann::json::object());
  auto attributes = spec.value("resourceAttributes", nlohmann::json::object());
  std::string resource = attributes.value("resource", "");
  std::string sub = attributes.value("subresource", "");
  Attributes what{attributes.value("verb", ""), attributes.value("group", ""),
                  sub.empty() ? resource : resource + "/" + sub, attributes.value("namespace", ""),
                  attributes.value("name", "")};
  bool no = denied(rules, who, what);
  review["status"] = {{"allowed", !no}};
  if (no) review["status"]["denied"] = true;
  return review;
}

}  // namespace tidewharf::testing::kube_api
