/*
 * Pins down the exact rule wording and the exact JSON of the role and binding records. The first
 * test runs describe_rbac_rule over a table of rules; the second builds records from small literal
 * objects and passes them to expect_writers, which compares both output forms with one expected
 * text. A renamed key, a reordered table line or a changed null therefore fails here.
 */
#include "core/k8s/rbac.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

TEST(RbacRule, Descriptions) {
  const struct {
    const char* rule;
    const char* text;
  } cases[] = {
      {R"({"verbs":["get","list"],"resources":["pods","services"],"apiGroups":[""]})", "get,list pods,services"},
      {R"({"verbs":["get","list"],"resources":["deployments"],"apiGroups":["","apps"]})",
       "get,list deployments [apiGroups: core,apps]"},
      {R"({"verbs":["get"],"resources":["deployments"],"apiGroups":["apps"]})", "get deployments [apiGroups: apps]"},
      {R"({"verbs":["get"],"nonResourceURLs":["/healthz","/version"]})", "get non-resource /healthz,/version"},
      {R"({"verbs":["get"],"resources":["pods"],"nonResourceURLs":["/healthz"]})", "get pods + non-resource /healthz"},
      {R"({"verbs":[],"resources":["secrets"],"apiGroups":["apps"],"resourceNames":["a","b"]})",
       "* secrets [apiGroups: apps] [names: a,b]"},
      {R"({"verbs":["watch"],"resources":[]})", "watch *"},
      {R"({})", "* *"},
  };
  // The rule text is streamed into the failure message, since the loop would otherwise not show
  // which case broke.
  for (const auto& c : cases) EXPECT_EQ(describe_rbac_rule(Field(parse(c.rule))), c.text) << c.rule;
}

TEST(RbacRecords, RolesAndBindings) {
  // The object has no creation time, so its age is the constant "Unknown" and the expected text
  // does not depend on the clock.
  const auto role = parse(R"({"metadata":{"name":"reader","namespace":"prod"},
    "rules":[{"verbs":["get"],"resources":["pods"]},{"verbs":["list"],"nonResourceURLs":["/x"]}]})");
  expect_writers(summarize_role(Field(role)),
                 R"({"name":"reader","namespace":"prod","rulesCount":2,"rulesSummary":"get pods; list non-resource /x","age":"Unknown"})");
  // The same object, namespace included, goes through the cluster variant to show that the flag
  // alone decides on null.
  expect_writers(summarize_cluster_role(Field(role)),
                 R"({"name":"reader","namespace":null,"rulesCount":2,"rulesSummary":"get pods; list non-resource /x","age":"Unknown"})");
  // Lists absent from the input must appear as [], not be left out or written as null.
  expect_writers(role_rules(Field(role), false),
                 R"({"name":"reader","namespace":"prod","rules":[{"apiGroups":[],"nonResourceUrls":[],"resources":["pods"],"verbs":["get"],"resourceNames":[]},)"
                 R"({"apiGroups":[],"nonResourceUrls":["/x"],"resources":[],"verbs":["list"],"resourceNames":[]}]})");
  // With no namespace and no rules, the row holds "", a count of 0 and an empty summary.
  expect_writers(summarize_role(Field(parse(R"({"metadata":{"name":"empty"}})"))),
                 R"({"name":"empty","namespace":"","rulesCount":0,"rulesSummary":"","age":"Unknown"})");

  // One subject lacks a namespace and the other an apiGroup, so each optional member is seen both
  // set and null.
  const auto binding = parse(R"({"metadata":{"name":"b","namespace":"prod"},
    "roleRef":{"kind":"Role","name":"reader","apiGroup":"rbac.authorization.k8s.io"},
    "subjects":[{"kind":"User","name":"ann","apiGroup":"rbac.authorization.k8s.io"},{"kind":"ServiceAccount","name":"sa","namespace":"prod"}]})");
  expect_writers(summarize_cluster_role_binding(Field(binding)),
                 R"({"name":"b","namespace":null,"roleRefKind":"Role","roleRefName":"reader","subjectsCount":2,"subjects":[)"
                 R"({"kind":"User","name":"ann","namespace":null,"apiGroup":"rbac.authorization.k8s.io"},)"
                 R"({"kind":"ServiceAccount","name":"sa","namespace":"prod","apiGroup":null}],"age":"Unknown"})");
  // Without a subjects array the detail still writes an empty list.
  expect_writers(role_binding_detail(Field(parse(R"({"metadata":{"name":"b","namespace":"n"},"roleRef":{"kind":"ClusterRole","name":"r","apiGroup":"g"}})")), false),
                 R"({"name":"b","namespace":"n","roleRefKind":"ClusterRole","roleRefName":"r","roleRefApiGroup":"g","subjects":[]})");
}

}  // namespace
}  // namespace tidewharf::core::k8s
