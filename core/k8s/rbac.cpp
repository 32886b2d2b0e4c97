/*
 * Turns roles, cluster roles and their bindings into rows, detail records and one-line rule text.
 * The public summarize functions only fix the cluster_wide flag and pass the object to a shared
 * builder; the object's own kind is not examined, so the caller must pick the right variant. Rule
 * text is built bottom up: describe_rbac_rule words one rule and summarize_policy_rules joins the
 * results.
 */
#include "core/k8s/rbac.hpp"

#include <algorithm>

#include "core/k8s/selector.hpp"
#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_RBAC_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// The flag outranks the object: a cluster-wide call gives null even if metadata holds a namespace.
// A namespaced object that lacks one gives "" rather than null.
std::optional<std::string> scoped_namespace(const Field& object, bool cluster_wide) {
  if (cluster_wide) return std::nullopt;
  return namespace_of(object);
}

K8sRoleSummary role_summary(const Field& role, bool cluster_wide) {
  // Values are matched to K8sRoleSummary by position, so its member order must stay in step with
  // this list.
  return {name_of(role), scoped_namespace(role, cluster_wide), role["rules"].size(), summarize_policy_rules(role["rules"]),
          object_age(role)};
}

K8sRoleBindingSummary binding_summary(const Field& b, bool cluster_wide) {
  const Field subjects = b["subjects"];
  return {name_of(b),          scoped_namespace(b, cluster_wide), b["roleRef"]["kind"].str_or(),
          b["roleRef"]["name"].str_or(), subjects.size(),          collect_subjects(subjects),
          object_age(b)};
}

}  // namespace

K8sRoleSummary summarize_role(const Field& role) { return role_summary(role, false); }
K8sRoleSummary summarize_cluster_role(const Field& role) { return role_summary(role, true); }
K8sRoleBindingSummary summarize_role_binding(const Field& b) { return binding_summary(b, false); }
K8sRoleBindingSummary summarize_cluster_role_binding(const Field& b) { return binding_summary(b, true); }

K8sRoleRules role_rules(const Field& role, bool cluster_wide) {
  return {name_of(role), scoped_namespace(role, cluster_wide), collect_policy_rules(role["rules"])};
}

K8sRoleBindingDetail role_binding_detail(const Field& b, bool cluster_wide) {
  return {name_of(b),
          scoped_namespace(b, cluster_wide),
          b["roleRef"]["kind"].str_or(),
          b["roleRef"]["name"].str_or(),
          b["roleRef"]["apiGroup"].str_or(),
          collect_subjects(b["subjects"])};
}

std::vector<K8sPolicyRule> collect_policy_rules(const Field& rules) {
  std::vector<K8sPolicyRule> out;
  for (const Field& r : rules.items()) {
    // All five members are string lists, so a swapped pair would still compile; keep this order
    // equal to the one in K8sPolicyRule.
    out.push_back({r["apiGroups"].strings(), r["nonResourceURLs"].strings(), r["resources"].strings(),
                   r["verbs"].strings(), r["resourceNames"].strings()});
  }
  return out;
}

std::vector<K8sSubject> collect_subjects(const Field& subjects) {
  std::vector<K8sSubject> out;
  for (const Field& s : subjects.items()) {
    // A missing kind or name becomes "", while a missing namespace or apiGroup stays null.
    out.push_back({s["kind"].str_or(), s["name"].str_or(), s["namespace"].str(), s["apiGroup"].str()});
  }
  return out;
}

std::string summarize_policy_rules(const Field& rules) {
  std::vector<std::string> parts;
  for (const Field& r : rules.items()) parts.push_back(describe_rbac_rule(r));
  return join(parts, "; ");
}

std::string describe_rbac_rule(const Field& rule) {
  const auto verbs = rule["verbs"].strings();
  // A rule without verbs is worded as "*".
  const std::string verb_text = verbs.empty() ? "*" : join(verbs, ",");
  std::vector<std::string> parts;
  const auto resources = rule["resources"].strings();
  if (!resources.empty()) {
    std::string part = join(resources, ",");
    auto groups = rule["apiGroups"].strings();
    const bool any_empty = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.empty(); });
    const bool all_empty = std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g.empty(); });
    // The group note is dropped when the core group, written "", is the sole one: [""] adds
    // nothing, ["apps"] adds "[apiGroups: apps]" and ["","apps"] adds "[apiGroups: core,apps]".
    if (!groups.empty() && !all_empty) {
      if (any_empty) {
        for (auto& g : groups) {
          if (g.empty()) g = "core";
        }
      }
      part += " [apiGroups: " + join(groups, ",") + "]";
    }
    // Names are read inside the resources branch, so they show only on a rule that lists
    // resources.
    const auto names = rule["resourceNames"].strings();
    if (!names.empty()) part += " [names: " + join(names, ",") + "]";
    parts.push_back(std::move(part));
  }
  const auto urls = rule["nonResourceURLs"].strings();
  if (!urls.empty()) parts.push_back("non-resource " + join(urls, ","));
  // With neither resources nor URLs the target is "*", so an empty rule reads "* *".
  if (parts.empty()) parts.push_back("*");
  return verb_text + " " + join(parts, " + ");
}

}  // namespace tidewharf::core::k8s
