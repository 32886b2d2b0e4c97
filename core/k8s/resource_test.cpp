/*
 * Checks the rules behind the generic resource operations without a cluster: the table of allowed
 * ids and its lookup, the namespace rule, the redaction of Secrets, and the rows made from custom
 * resource definitions. The lookup gives an entry of the table, which the namespace check then
 * reads; redaction is chosen by the canonical id alone. Definition rows join a JSON definition
 * with an ApiDiscovery built by hand, so each case decides what is served. The tests share no
 * changing state and can run in any order.
 */
#include "core/k8s/resource.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

TEST(AllowList, TwentyFiveRowsInTableOrder) {
  const auto rows = allowed_api_resource_list();
  ASSERT_EQ(rows.size(), 25u);
  // The core group is written out as `core` in the id and the group, while its apiVersion is the
  // bare `v1`.
  expect_writers(rows.front(), R"({"resource":"pods.core/v1","kind":"Pod","apiVersion":"v1","namespaced":true,"group":"core"})");
  expect_writers(rows.back(),
                 R"({"resource":"customresourcedefinitions.apiextensions.k8s.io/v1","kind":"CustomResourceDefinition",)"
                 R"("apiVersion":"apiextensions.k8s.io/v1","namespaced":false,"group":"apiextensions.k8s.io"})");
  // Each id must agree with its own columns: `pods`, `core` and `v1` make `pods.core/v1`.
  for (const auto& e : ALLOWED_API_RESOURCES) {
    EXPECT_EQ(e.canonical_id, std::string(e.plural) + "." + std::string(e.group) + "/" + std::string(e.version));
  }
}

TEST(AllowList, LookupWithHints) {
  // Comparing addresses shows that the lookup returns the table row itself and not a copy, so a
  // caller may keep the reference.
  EXPECT_EQ(&lookup_api_resource("pods.core/v1"), &ALLOWED_API_RESOURCES[0]);
  // A hint is given for the exact plural or for the kind in any letter case: `POD` matches the
  // kind `Pod`, but `Pods` matches neither. `Endpoints` gets its hint through the kind. An id that
  // is only partly right, such as `pods.core`, gets none.
  const struct {
    const char* id;
    const char* text;
  } cases[] = {
      {"Pods.core/v1", "unsupported Kubernetes resource `Pods.core/v1`"},
      {"pods", "unsupported Kubernetes resource `pods`; use canonical resource ID `pods.core/v1`"},
      {"pod", "unsupported Kubernetes resource `pod`; use canonical resource ID `pods.core/v1`"},
      {"POD", "unsupported Kubernetes resource `POD`; use canonical resource ID `pods.core/v1`"},
      {"Pods", "unsupported Kubernetes resource `Pods`"},
      {"pods.core", "unsupported Kubernetes resource `pods.core`"},
      {"endpoints", "unsupported Kubernetes resource `endpoints`; use canonical resource ID `endpoints.core/v1`"},
      {"Endpoints", "unsupported Kubernetes resource `Endpoints`; use canonical resource ID `endpoints.core/v1`"},
      {"events", "unsupported Kubernetes resource `events`; use canonical resource ID `events.core/v1`"},
  };
  for (const auto& c : cases) {
    const auto e = error::core_error_of([&] { lookup_api_resource(c.id); });
    EXPECT_EQ(e.code(), "invalid_param");
    EXPECT_EQ(std::string(e.what()), std::string("invalid param: ") + c.text);
  }
}

TEST(AllowList, NamespaceScope) {
  const auto& pods = lookup_api_resource("pods.core/v1");
  const auto& nodes = lookup_api_resource("nodes.core/v1");
  EXPECT_EQ(check_resource_namespace_scope(pods, "web"), "web");
  EXPECT_EQ(check_resource_namespace_scope(nodes, std::nullopt), std::nullopt);
  // An empty namespace counts as none: a cluster-scoped resource accepts it and yields nullopt,
  // while a namespaced one refuses it as missing.
  EXPECT_EQ(check_resource_namespace_scope(nodes, ""), std::nullopt);
  EXPECT_STREQ(error::core_error_of([&] { check_resource_namespace_scope(pods, ""); }).what(),
               "invalid param: namespace is required for namespaced resource `pods.core/v1`");
  EXPECT_STREQ(error::core_error_of([&] { check_resource_namespace_scope(nodes, "x"); }).what(),
               "invalid param: namespace is not allowed for cluster-scoped resource `nodes.core/v1`");
}

TEST(Redaction, EveryValueUnderTheFourMapsAndNothingElse) {
  // Some values are deliberately not texts: the object under `pass` and the array under `k` must
  // each be replaced whole, so nothing nested inside them remains.
  const auto secret = parse(R"({"kind":"Secret","type":"Opaque",
    "metadata":{"name":"db","labels":{"app":"web"},"annotations":{"note":"pw=1"}},
    "data":{"user":"YQ==","pass":{"odd":1}},"stringData":{"token":"t"},"binaryData":{"k":[1,2]}})");
  const auto redacted = redact_if_secret("secrets.core/v1", secret);
  EXPECT_EQ(redacted, parse(R"({"kind":"Secret","type":"Opaque",
    "metadata":{"name":"db","labels":{"app":"web"},"annotations":{"note":"<REDACTED>"}},
    "data":{"user":"<REDACTED>","pass":"<REDACTED>"},"stringData":{"token":"<REDACTED>"},"binaryData":{"k":"<REDACTED>"}})"));
  // Maps that are not objects, and empty ones, stay as they are.
  const auto odd = parse(R"({"data":"x","stringData":{},"metadata":{"annotations":null}})");
  EXPECT_EQ(redact_secret_object(odd), odd);
  EXPECT_EQ(redact_secret_object(parse("[1]")), parse("[1]"));
  // Only the secret resource is redacted.
  EXPECT_EQ(redact_if_secret("configmaps.core/v1", secret), secret);
  // The id is compared with exact letter case. The operations pass the table's canonical id, so a
  // differently written one does not reach the redaction from there.
  EXPECT_EQ(redact_if_secret("Secrets.core/v1", secret), secret);
}

TEST(CrdRow, MadeOnlyWhenTheDiscoveryServesIt) {
  // The versions separate the two flags: v1 is served only, v2 stored only, v3 both. The row
  // therefore lists v1 and v3 as served, and takes v2, the first stored one, as the storage
  // version although it is not served.
  const auto crd = parse(R"({"metadata":{"name":"widgets.example.com","creationTimestamp":"2024-05-01T10:00:00Z"},
    "spec":{"group":"example.com","scope":"Namespaced","names":{"kind":"Widget","plural":"widgets"},
      "versions":[{"name":"v1","served":true,"storage":false},{"name":"v2","served":false,"storage":true},{"name":"v3","served":true,"storage":true}]}})");
  const DiscoveredResource widgets{"example.com", "v1", "example.com/v1", "Widget", "widgets", true, {"get", "list"}};
  // No preferred version is set, and the row is still made from the group's only version.
  ApiDiscovery discovery{{"example.com", {{{"v1", {widgets}}}, std::nullopt}}};
  const auto row = summarize_crd(Field(crd), discovery);
  ASSERT_TRUE(row);
  expect_writers(*row, R"({"name":"widgets.example.com","group":"example.com","kind":"Widget","plural":"widgets",)"
                       R"("scope":"Namespaced","versions":["v1","v3"],"storageVersion":"v2","apiVersion":"example.com/v1",)"
                       R"("verbs":["get","list"],"createdAt":"2024-05-01T10:00:00+00:00"})");
  // A preferred version that is not among the group's versions serves nothing.
  discovery["example.com"].preferred_version = "v9";
  EXPECT_FALSE(summarize_crd(Field(crd), discovery));
  EXPECT_FALSE(summarize_crd(Field(crd), ApiDiscovery{}));
  // Group and plural are enough to find the served resource. The absent name becomes an empty
  // text, and absent versions leave an empty list and no storage version.
  const auto bare = parse(R"({"spec":{"group":"example.com","names":{"plural":"widgets"}}})");
  const auto plain = summarize_crd(Field(bare), ApiDiscovery{{"example.com", {{{"v1", {widgets}}}, "v1"}}});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->versions.empty());
  EXPECT_FALSE(plain->storage_version);
  EXPECT_EQ(plain->name, "");
}

}  // namespace
}  // namespace tidewharf::core::k8s
