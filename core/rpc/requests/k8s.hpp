#pragma once

// The Kubernetes request: which read (or restart) to run and the method's
// parameter record. The cluster is named inside the record; the dispatcher
// reads none of its fields.

#include <variant>

#include "ipc_types/k8s.hpp"

namespace tidewharf::core::rpc {

// X(operation, record, confirmed) once per Kubernetes method, in the order
// of the request's operations; the method is "k8s_" + operation. Only the
// restarts change anything, and only they need the caller's confirmation.
#define TIDEWHARF_K8S_OPERATIONS(X)                                  \
  X(list_clusters, ListK8sClustersParams, false)                     \
  X(list_namespaces, ListK8sNamespacesParams, false)                 \
  X(get_overview, K8sOverviewParams, false)                          \
  X(list_pods, K8sNamespaceOnlyParams, false)                        \
  X(describe_pod, K8sNameParams, false)                              \
  X(fetch_pod_logs, K8sFetchPodLogsParams, false)                    \
  X(list_deployments, K8sNamespaceOnlyParams, false)                 \
  X(get_deployment, K8sNameParams, false)                            \
  X(restart_deployment, K8sNameParams, true)                         \
  X(list_services, K8sNamespaceOnlyParams, false)                    \
  X(get_service, K8sNameParams, false)                               \
  X(list_events, K8sEventsParams, false)                             \
  X(list_stateful_sets, K8sNamespaceOnlyParams, false)               \
  X(get_stateful_set, K8sNameParams, false)                          \
  X(restart_stateful_set, K8sNameParams, true)                       \
  X(list_daemon_sets, K8sNamespaceOnlyParams, false)                 \
  X(get_daemon_set, K8sNameParams, false)                            \
  X(restart_daemon_set, K8sNameParams, true)                         \
  X(list_jobs, K8sNamespaceOnlyParams, false)                        \
  X(get_job, K8sNameParams, false)                                   \
  X(list_cron_jobs, K8sNamespaceOnlyParams, false)                   \
  X(get_cron_job, K8sNameParams, false)                              \
  X(list_replica_sets, K8sNamespaceOnlyParams, false)                \
  X(get_replica_set, K8sNameParams, false)                           \
  X(list_ingresses, K8sNamespaceOnlyParams, false)                   \
  X(get_ingress, K8sNameParams, false)                               \
  X(list_endpoints, K8sNamespaceOnlyParams, false)                   \
  X(get_endpoint, K8sNameParams, false)                              \
  X(list_endpoint_slices, K8sNamespaceOnlyParams, false)             \
  X(get_endpoint_slice, K8sNameParams, false)                        \
  X(list_network_policies, K8sNamespaceOnlyParams, false)            \
  X(get_network_policy, K8sNameParams, false)                        \
  X(list_config_maps, K8sNamespaceOnlyParams, false)                 \
  X(get_config_map, K8sNameParams, false)                            \
  X(list_secrets, K8sNamespaceOnlyParams, false)                     \
  X(get_secret, K8sNameParams, false)                                \
  X(list_pvcs, K8sNamespaceOnlyParams, false)                        \
  X(get_pvc, K8sNameParams, false)                                   \
  X(list_service_accounts, K8sNamespaceOnlyParams, false)            \
  X(get_service_account, K8sNameParams, false)                       \
  X(list_roles, K8sNamespaceOnlyParams, false)                       \
  X(get_role, K8sNameParams, false)                                  \
  X(list_role_bindings, K8sNamespaceOnlyParams, false)               \
  X(get_role_binding, K8sNameParams, false)                          \
  X(list_nodes, K8sClusterOnlyParams, false)                         \
  X(get_node, K8sClusterNameParams, false)                           \
  X(list_pvs, K8sClusterOnlyParams, false)                           \
  X(get_pv, K8sClusterNameParams, false)                             \
  X(list_storage_classes, K8sClusterOnlyParams, false)               \
  X(get_storage_class, K8sClusterNameParams, false)                  \
  X(list_cluster_roles, K8sClusterOnlyParams, false)                 \
  X(get_cluster_role, K8sClusterNameParams, false)                   \
  X(list_cluster_role_bindings, K8sClusterOnlyParams, false)         \
  X(get_cluster_role_binding, K8sClusterNameParams, false)           \
  X(list_crds, K8sClusterOnlyParams, false)                          \
  X(get_crd, K8sClusterNameParams, false)                            \
  X(list_api_resources, K8sApiResourceListParams, false)             \
  X(list_resource, K8sResourceListParams, false)                     \
  X(get_resource_yaml, K8sResourceYamlParams, false)

struct K8sRpcRequest {
  enum class Operation {
#define TIDEWHARF_K8S_OPERATION_MEMBER(op, record, confirmed) op,
    TIDEWHARF_K8S_OPERATIONS(TIDEWHARF_K8S_OPERATION_MEMBER)
#undef TIDEWHARF_K8S_OPERATION_MEMBER
  };

  Operation operation{};
  std::variant<ipc::ListK8sClustersParams, ipc::ListK8sNamespacesParams, ipc::K8sOverviewParams,
               ipc::K8sNamespaceOnlyParams, ipc::K8sNameParams, ipc::K8sEventsParams, ipc::K8sFetchPodLogsParams,
               ipc::K8sClusterOnlyParams, ipc::K8sClusterNameParams, ipc::K8sApiResourceListParams,
               ipc::K8sResourceListParams, ipc::K8sResourceYamlParams>
      params;
};

}  // namespace tidewharf::core::rpc
