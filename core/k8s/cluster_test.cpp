/*
 * Pins the cluster id grammar with its exact error texts, the order and JSON form of the
 * catalogue, and the tolerant reading of k3d's listing. These cases call the functions on literal
 * input and need neither k3d nor a cluster.
 */
#include "core/k8s/cluster.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

TEST(ClusterId, ParsesBothForms) {
  EXPECT_EQ(parse_cluster_id("k3d-dev"), K8sClusterRef(K3dCluster{"dev", "k3d-dev"}));
  EXPECT_EQ(parse_cluster_id("kubeconfig:prod"), K8sClusterRef(KubeconfigContext{"prod"}));
  // A second colon and a space belong to the name; nothing after the prefix is split or trimmed.
  EXPECT_EQ(cluster_context(parse_cluster_id("kubeconfig:a:b")), "a:b");
  EXPECT_EQ(cluster_context(parse_cluster_id("k3d-a b")), "k3d-a b");
}

// A known prefix with nothing after it is an invalid parameter, while a wrong case, a missing dash
// or an empty id counts as an unknown form. The texts are compared whole, so rewording a message
// breaks this test.
TEST(ClusterId, RefusesOtherIds) {
  const struct {
    const char* id;
    const char* code;
    const char* text;
  } cases[] = {
      {"k3d-", "invalid_param", "invalid param: invalid cluster id `k3d-`: missing k3d cluster name"},
      {"kubeconfig:", "invalid_param", "invalid param: invalid cluster id `kubeconfig:`: missing kubeconfig context name"},
      {"K3D-dev", "other_error", "unknown cluster id `K3D-dev`"},
      {"Kubeconfig:prod", "other_error", "unknown cluster id `Kubeconfig:prod`"},
      {"k3d", "other_error", "unknown cluster id `k3d`"},
      {"", "other_error", "unknown cluster id ``"},
  };
  for (const auto& c : cases) {
    const auto e = error::core_error_of([&] { parse_cluster_id(c.id); });
    EXPECT_EQ(e.code(), c.code) << c.id;
    EXPECT_STREQ(e.what(), c.text);
  }
}

// The k3d input comes as b, a to show the sort. The context `k3d-a` shares its text with a k3d id,
// yet its own prefix keeps the two rows apart.
TEST(ClusterCatalog, K3dRowsFirstSortedById) {
  const auto rows = build_cluster_catalog({{"b", true}, {"a", false}}, {"k3d-a", "m"});
  ASSERT_EQ(rows.size(), 4u);
  testing::expect_writers(rows[0], R"({"id":"k3d-a","name":"a","clusterType":"k3d","status":"stopped","context":"k3d-a"})");
  testing::expect_writers(rows[1], R"({"id":"k3d-b","name":"b","clusterType":"k3d","status":"running","context":"k3d-b"})");
  testing::expect_writers(
      rows[2], R"({"id":"kubeconfig:k3d-a","name":"k3d-a","clusterType":"kubeconfig","status":"available","context":"k3d-a"})");
  EXPECT_EQ(rows[3].id, "kubeconfig:m");
  // Each id the catalogue hands out must parse back to the context of its row.
  for (const auto& row : rows) EXPECT_EQ(cluster_context(parse_cluster_id(row.id)), row.context);
}

}  // namespace
}  // namespace tidewharf::core::k8s

namespace tidewharf::core::k8s {
namespace {

// Only the first element runs. The others fail on a zero, a float, a negative number, a value
// beyond the signed range, a non-object and a number given as a string; none of them drops its row
// or fails the call.
TEST(K3dClusterRows, OneRowPerElement) {
  const auto rows = read_k3d_cluster_rows(
      R"( [{"name":"zeta","serversRunning":1},{"name":"alpha","serversRunning":0},{"serversRunning":2.0},)"
      R"({"name":7,"serversRunning":-1},{"name":"big","serversRunning":18446744073709551615},"x",)"
      R"({"name":"two","serversRunning":"2"}] )");
  const std::vector<std::pair<std::string, bool>> expected = {{"zeta", true}, {"alpha", false}, {"", false},
                                                              {"", false},    {"big", false},   {"", false},
                                                              {"two", false}};
  // Fatal on a mismatch, because the loop indexes `expected` by the size of `rows`.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first) << i;
    EXPECT_EQ(rows[i].running, expected[i].second) << i;
  }
  EXPECT_TRUE(read_k3d_cluster_rows("[]").empty());
}

TEST(K3dClusterRows, OutputThatIsNoArrayFails) {
  // `{}` is valid JSON but no array; the other texts are not exactly one JSON value.
  for (const char* text : {"", "not json", "{}", "[] []", "[1,"}) {
    EXPECT_THROW(read_k3d_cluster_rows(text), json::Error) << text;
  }
  try {
    read_k3d_cluster_rows("{\"name\":\"a\"}");
    // Reached only when nothing was thrown.
    ADD_FAILURE();
  } catch (const json::Error& e) {
    EXPECT_STREQ(e.what(), "invalid type: expected a sequence");
  }
}

}  // namespace
}  // namespace tidewharf::core::k8s
