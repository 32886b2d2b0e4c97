#pragma once

// The Kubernetes operations behind the RPC methods: each takes the call's
// client and the fields of its parameter record and returns its record, or
// throws CoreApiError.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/cluster.hpp"
#include "core/k8s/config.hpp"
#include "core/k8s/deployment.hpp"
#include "core/k8s/event.hpp"
#include "core/k8s/network.hpp"
#include "core/k8s/node.hpp"
#include "core/k8s/overview.hpp"
#include "core/k8s/pod.hpp"
#include "core/k8s/pod_logs.hpp"
#include "core/k8s/resource.hpp"
#include "core/k8s/rbac.hpp"
#include "core/k8s/response.hpp"
#include "core/k8s/service.hpp"
#include "core/k8s/storage.hpp"
#include "core/k8s/workload.hpp"

namespace tidewharf::core::k8s {

template <class T>
using Op = boost::asio::awaitable<T>;
using OptText = std::optional<std::string>;
using api::KubeClient;

// The cluster overview: nodes, counts and usage of the whole cluster, the
// newest events of the namespace (none or "all": of every namespace).
Op<K8sOverview> get_k8s_overview(KubeClient client, OptText ns);

// Clusters and namespaces.
Op<std::vector<K8sClusterSummary>> list_k8s_clusters();
Op<std::vector<std::string>> list_k8s_namespaces(KubeClient client);

// Pods and events.
Op<K8sListResponse<K8sPodSummary>> list_k8s_pods(KubeClient client, OptText ns);
Op<K8sPodDetail> describe_k8s_pod(KubeClient client, std::string ns, std::string name);
Op<K8sPodLogs> fetch_k8s_pod_logs(KubeClient client, K8sPodLogsQuery query);
Op<std::vector<K8sObjectEvent>> list_k8s_events(KubeClient client, OptText ns, OptText event_type,
                                                OptText involved_kind);

// Workloads.
Op<K8sListResponse<K8sDeploymentSummary>> list_k8s_deployments(KubeClient client, OptText ns);
Op<K8sDeploymentDetail> get_k8s_deployment(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sReplicaSetSummary>> list_k8s_replica_sets(KubeClient client, OptText ns);
Op<K8sReplicaSetSummary> get_k8s_replica_set(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sStatefulSetSummary>> list_k8s_stateful_sets(KubeClient client, OptText ns);
Op<K8sListResponse<K8sDaemonSetSummary>> list_k8s_daemon_sets(KubeClient client, OptText ns);
Op<K8sListResponse<K8sJobSummary>> list_k8s_jobs(KubeClient client, OptText ns);
Op<K8sListResponse<K8sCronJobSummary>> list_k8s_cron_jobs(KubeClient client, OptText ns);
// The details: the object, then the events of every object of its name in
// the namespace, then its pods (a cron job: the Jobs it owns), one request
// after the other. The namespace is taken as given ("all" is a namespace).
Op<K8sStatefulSetDetail> get_k8s_stateful_set(KubeClient client, std::string ns, std::string name);
Op<K8sDaemonSetDetail> get_k8s_daemon_set(KubeClient client, std::string ns, std::string name);
Op<K8sJobDetail> get_k8s_job(KubeClient client, std::string ns, std::string name);
Op<K8sCronJobDetail> get_k8s_cron_job(KubeClient client, std::string ns, std::string name);
// A rollout restart of a "deployments", "statefulsets" or "daemonsets" object.
Op<void> restart_k8s_workload(KubeClient client, std::string plural, std::string ns, std::string name);

// Services and networking.
Op<K8sListResponse<K8sServiceSummary>> list_k8s_services(KubeClient client, OptText ns);
Op<K8sServiceDetail> get_k8s_service(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sEndpointsSummary>> list_k8s_endpoints(KubeClient client, OptText ns);
Op<K8sEndpointsSummary> get_k8s_endpoint(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sEndpointSliceSummary>> list_k8s_endpoint_slices(KubeClient client, OptText ns);
Op<K8sEndpointSliceSummary> get_k8s_endpoint_slice(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sIngressSummary>> list_k8s_ingresses(KubeClient client, OptText ns);
Op<K8sIngressDetail> get_k8s_ingress(KubeClient client, std::string ns, std::string name);
// Each policy with the pods of its namespace it selects; the pods are listed
// once per call, after the policies.
Op<K8sListResponse<K8sNetworkPolicySummary>> list_k8s_network_policies(KubeClient client, OptText ns);
Op<K8sNetworkPolicySummary> get_k8s_network_policy(KubeClient client, std::string ns, std::string name);

// Configuration.
Op<K8sListResponse<K8sConfigMapSummary>> list_k8s_config_maps(KubeClient client, OptText ns);
Op<K8sConfigMapDetail> get_k8s_config_map(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sSecretSummary>> list_k8s_secrets(KubeClient client, OptText ns);
Op<K8sSecretMetadata> get_k8s_secret(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sServiceAccountSummary>> list_k8s_service_accounts(KubeClient client, OptText ns);
Op<K8sServiceAccountSummary> get_k8s_service_account(KubeClient client, std::string ns, std::string name);

// Access control.
Op<K8sListResponse<K8sRoleSummary>> list_k8s_roles(KubeClient client, std::string ns);
Op<K8sRoleRules> get_k8s_role(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sRoleBindingSummary>> list_k8s_role_bindings(KubeClient client, OptText ns);
Op<K8sRoleBindingDetail> get_k8s_role_binding(KubeClient client, std::string ns, std::string name);
Op<K8sListResponse<K8sRoleSummary>> list_k8s_cluster_roles(KubeClient client);
Op<K8sRoleRules> get_k8s_cluster_role(KubeClient client, std::string name);
Op<K8sListResponse<K8sRoleBindingSummary>> list_k8s_cluster_role_bindings(KubeClient client);
Op<K8sRoleBindingDetail> get_k8s_cluster_role_binding(KubeClient client, std::string name);

// Any resource of the allow-list by its canonical id, found by a discovery
// of the cluster first: every object whole, or one object as YAML text.
Op<K8sListResponse<nlohmann::json>> list_k8s_resource(KubeClient client, std::string api_resource, OptText ns);
Op<K8sYamlResponse> get_k8s_resource_yaml(KubeClient client, std::string api_resource, OptText ns,
                                          std::string name);

// The definitions the cluster's discovery serves, with the API version and
// verbs it offers; the definitions are read first, the discovery after.
Op<K8sListResponse<K8sCrdSummary>> list_k8s_crds(KubeClient client);
Op<K8sCrdSummary> get_k8s_crd(KubeClient client, std::string name);

// Nodes and storage.
Op<K8sListResponse<K8sNodeSummary>> list_k8s_nodes(KubeClient client);
Op<K8sNodeDetail> get_k8s_node(KubeClient client, std::string name);
Op<K8sListResponse<K8sPvSummary>> list_k8s_pvs(KubeClient client);
Op<K8sPvDetail> get_k8s_pv(KubeClient client, std::string name);
Op<K8sListResponse<K8sStorageClassSummary>> list_k8s_storage_classes(KubeClient client);
Op<K8sStorageClassSummary> get_k8s_storage_class(KubeClient client, std::string name);
Op<K8sListResponse<K8sPvcSummary>> list_k8s_pvcs(KubeClient client, OptText ns);
Op<K8sPvcSummary> get_k8s_pvc(KubeClient client, std::string ns, std::string name);

}  // namespace tidewharf::core::k8s
