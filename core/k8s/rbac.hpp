/*
 * Declares the records for roles and bindings, their JSON tables and the functions that build them
 * from raw objects. Roles and bindings each come in two shapes: a summary with a count and an age
 * for lists, and a fuller record for a single object. Cluster-wide and namespaced objects share
 * the same types and differ in whether the namespace is null. K8sPolicyRule and K8sSubject are the
 * nested pieces, converted by the two collect functions.
 */
#pragma once

// Role and role binding records, and the one-line text of a role's rules.

#include <optional>
#include <string>
#include <vector>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sRoleSummary {
  std::string name;
  // Null for a cluster role; "" for a namespaced role whose metadata names no namespace.
  std::optional<std::string> ns;
  std::uint64_t rules_count = 0;
  // One line for all the rules, for example "get pods; list non-resource /x" for two of them.
  std::string rules_summary;
  std::string age;
};

// One rule with its lists copied as they are: the core group stays "" here and missing verbs stay
// an empty list. The "core" and "*" wording belongs to describe_rbac_rule alone.
struct K8sPolicyRule {
  std::vector<std::string> api_groups;
  std::vector<std::string> non_resource_urls;
  std::vector<std::string> resources;
  std::vector<std::string> verbs;
  std::vector<std::string> resource_names;
};

// The single-role shape: structured rules in place of the summary's count and text, and no age.
struct K8sRoleRules {
  std::string name;
  std::optional<std::string> ns;
  std::vector<K8sPolicyRule> rules;
};

struct K8sSubject {
  std::string kind;
  std::string name;
  // Null when the subject names no namespace, as a User normally does; a ServiceAccount normally
  // has one.
  std::optional<std::string> ns;
  std::optional<std::string> api_group;
};

struct K8sRoleBindingSummary {
  std::string name;
  std::optional<std::string> ns;
  std::string role_ref_kind;
  std::string role_ref_name;
  // Taken from the size of the same array that fills subjects, so a list view can show the number
  // without walking the entries.
  std::uint64_t subjects_count = 0;
  std::vector<K8sSubject> subjects;
  std::string age;
};

// The single-binding shape: it adds the API group of the referenced role and leaves out the
// summary's count and age.
struct K8sRoleBindingDetail {
  std::string name;
  std::optional<std::string> ns;
  std::string role_ref_kind;
  std::string role_ref_name;
  std::string role_ref_api_group;
  std::vector<K8sSubject> subjects;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// The C++ member is called ns because namespace is a keyword; the JSON member keeps the full word.
template <>
inline constexpr auto record<core::k8s::K8sRoleSummary> = record_def<core::k8s::K8sRoleSummary>(
    "K8sRoleSummary",
    field("name", &core::k8s::K8sRoleSummary::name),
    field("namespace", &core::k8s::K8sRoleSummary::ns),
    field("rulesCount", &core::k8s::K8sRoleSummary::rules_count),
    field("rulesSummary", &core::k8s::K8sRoleSummary::rules_summary),
    field("age", &core::k8s::K8sRoleSummary::age));

// The output key is nonResourceUrls, while the Kubernetes input that collect_policy_rules reads is
// spelled nonResourceURLs. The two spellings are not interchangeable.
template <>
inline constexpr auto record<core::k8s::K8sPolicyRule> = record_def<core::k8s::K8sPolicyRule>(
    "K8sPolicyRule",
    field("apiGroups", &core::k8s::K8sPolicyRule::api_groups),
    field("nonResourceUrls", &core::k8s::K8sPolicyRule::non_resource_urls),
    field("resources", &core::k8s::K8sPolicyRule::resources),
    field("verbs", &core::k8s::K8sPolicyRule::verbs),
    field("resourceNames", &core::k8s::K8sPolicyRule::resource_names));

template <>
inline constexpr auto record<core::k8s::K8sRoleRules> = record_def<core::k8s::K8sRoleRules>(
    "K8sRoleRules",
    field("name", &core::k8s::K8sRoleRules::name),
    field("namespace", &core::k8s::K8sRoleRules::ns),
    field("rules", &core::k8s::K8sRoleRules::rules));

template <>
inline constexpr auto record<core::k8s::K8sSubject> = record_def<core::k8s::K8sSubject>(
    "K8sSubject",
    field("kind", &core::k8s::K8sSubject::kind),
    field("name", &core::k8s::K8sSubject::name),
    field("namespace", &core::k8s::K8sSubject::ns),
    field("apiGroup", &core::k8s::K8sSubject::api_group));

// Subjects are written through the K8sSubject table above, so a change there also alters this
// record and the binding detail.
template <>
inline constexpr auto record<core::k8s::K8sRoleBindingSummary> = record_def<core::k8s::K8sRoleBindingSummary>(
    "K8sRoleBindingSummary",
    field("name", &core::k8s::K8sRoleBindingSummary::name),
    field("namespace", &core::k8s::K8sRoleBindingSummary::ns),
    field("roleRefKind", &core::k8s::K8sRoleBindingSummary::role_ref_kind),
    field("roleRefName", &core::k8s::K8sRoleBindingSummary::role_ref_name),
    field("subjectsCount", &core::k8s::K8sRoleBindingSummary::subjects_count),
    field("subjects", &core::k8s::K8sRoleBindingSummary::subjects),
    field("age", &core::k8s::K8sRoleBindingSummary::age));

template <>
inline constexpr auto record<core::k8s::K8sRoleBindingDetail> = record_def<core::k8s::K8sRoleBindingDetail>(
    "K8sRoleBindingDetail",
    field("name", &core::k8s::K8sRoleBindingDetail::name),
    field("namespace", &core::k8s::K8sRoleBindingDetail::ns),
    field("roleRefKind", &core::k8s::K8sRoleBindingDetail::role_ref_kind),
    field("roleRefName", &core::k8s::K8sRoleBindingDetail::role_ref_name),
    field("roleRefApiGroup", &core::k8s::K8sRoleBindingDetail::role_ref_api_group),
    field("subjects", &core::k8s::K8sRoleBindingDetail::subjects));

}  // namespace tidewharf::json

// This list is expanded twice, as extern declarations below and as instantiations in rbac.cpp. A
// record given a table above also needs an entry here, and each summary needs a second one for its
// list response.
#define TIDEWHARF_CORE_K8S_RBAC_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sRoleSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sRoleBindingSummary>) \
  X(tidewharf::core::k8s::K8sRoleSummary) \
  X(tidewharf::core::k8s::K8sPolicyRule) \
  X(tidewharf::core::k8s::K8sRoleRules) \
  X(tidewharf::core::k8s::K8sSubject) \
  X(tidewharf::core::k8s::K8sRoleBindingSummary) \
  X(tidewharf::core::k8s::K8sRoleBindingDetail)
TIDEWHARF_CORE_K8S_RBAC_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// The namespaced objects carry their namespace; the cluster-wide ones null.
K8sRoleSummary summarize_role(const Field& role);
// Reads the same fields as summarize_role; only the namespace differs.
K8sRoleSummary summarize_cluster_role(const Field& role);
K8sRoleBindingSummary summarize_role_binding(const Field& binding);
K8sRoleBindingSummary summarize_cluster_role_binding(const Field& binding);
// Unlike the summaries, the two detail builders take the scope as an argument, so callers that
// need a one-argument function must bind it first.
K8sRoleRules role_rules(const Field& role, bool cluster_wide);
K8sRoleBindingDetail role_binding_detail(const Field& binding, bool cluster_wide);

// Both collectors keep the order of the source array and return an empty list when the array is
// missing.
std::vector<K8sPolicyRule> collect_policy_rules(const Field& rules);
std::vector<K8sSubject> collect_subjects(const Field& subjects);
// Every rule's description joined with "; "; "" for none.
std::string summarize_policy_rules(const Field& rules);
// "get,list pods,services [apiGroups: core,apps] [names: a] + non-resource /healthz"
std::string describe_rbac_rule(const Field& rule);

}  // namespace tidewharf::core::k8s
