#pragma once

// Cluster ids ("k3d-<name>", "kubeconfig:<context>") and the cluster catalogue.

#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "json/record_instances.hpp"

namespace tidewharf::core::k8s {

struct K8sClusterSummary {
  std::string id;
  std::string name;
  std::string cluster_type;
  std::string status;
  std::string context;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sClusterSummary> = record_def<core::k8s::K8sClusterSummary>(
    "K8sClusterSummary",
    field("id", &core::k8s::K8sClusterSummary::id),
    field("name", &core::k8s::K8sClusterSummary::name),
    field("clusterType", &core::k8s::K8sClusterSummary::cluster_type),
    field("status", &core::k8s::K8sClusterSummary::status),
    field("context", &core::k8s::K8sClusterSummary::context));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_CLUSTER_RECORDS(X) \
  X(tidewharf::core::k8s::K8sClusterSummary)
TIDEWHARF_CORE_K8S_CLUSTER_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

struct K3dCluster {
  std::string name;
  std::string context;  // "k3d-" + name, the whole id
  friend bool operator==(const K3dCluster&, const K3dCluster&) = default;
};
struct KubeconfigContext {
  std::string context;
  friend bool operator==(const KubeconfigContext&, const KubeconfigContext&) = default;
};
using K8sClusterRef = std::variant<K3dCluster, KubeconfigContext>;

// The kubeconfig context a parsed id names.
const std::string& cluster_context(const K8sClusterRef& ref);

// Throws CoreApiError: invalid_param for a prefix with nothing after it,
// other for an id of neither form. Prefixes are case-sensitive.
K8sClusterRef parse_cluster_id(std::string_view id);

// One k3d cluster as the k3d tool lists it.
struct K3dClusterState {
  std::string name;
  bool running = false;
};

// The rows of k3d's "cluster list --output json": one per array element,
// in order; "name" when it is a string, else ""; running when
// "serversRunning" is an integer above 0 (a float, or an unsigned beyond
// the signed 64-bit range, is not). Throws json::Error for output that is
// not one JSON value, or Data "invalid type: expected a sequence" for one
// that is not an array. Each program decides what such output means.
std::vector<K3dClusterState> read_k3d_cluster_rows(std::string_view output);

// The k3d rows, then the kubeconfig rows, sorted by id in byte order.
std::vector<K8sClusterSummary> build_cluster_catalog(const std::vector<K3dClusterState>& k3d_clusters,
                                                     const std::vector<std::string>& contexts);

}  // namespace tidewharf::core::k8s
