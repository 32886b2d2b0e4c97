#pragma once

// The fixed allow-list of API resources that the generic Kubernetes methods
// serve, by canonical id ("<plural>.<group>/<version>"). The daemon looks
// the ids up here to reach the API; the command line checks them here
// before anything is sent.

#include <array>
#include <string_view>

namespace tidewharf::ipc {

struct AllowedApiResource {
  std::string_view canonical_id;
  std::string_view plural;
  std::string_view kind;
  std::string_view group;  // "core" for the core group
  std::string_view version;
  bool cluster_scoped = false;
};

inline constexpr std::array<AllowedApiResource, 25> kAllowedApiResources = {{
    {"pods.core/v1", "pods", "Pod", "core", "v1", false},
    {"deployments.apps/v1", "deployments", "Deployment", "apps", "v1", false},
    {"services.core/v1", "services", "Service", "core", "v1", false},
    {"events.core/v1", "events", "Event", "core", "v1", false},
    {"statefulsets.apps/v1", "statefulsets", "StatefulSet", "apps", "v1", false},
    {"daemonsets.apps/v1", "daemonsets", "DaemonSet", "apps", "v1", false},
    {"jobs.batch/v1", "jobs", "Job", "batch", "v1", false},
    {"cronjobs.batch/v1", "cronjobs", "CronJob", "batch", "v1", false},
    {"replicasets.apps/v1", "replicasets", "ReplicaSet", "apps", "v1", false},
    {"ingresses.networking.k8s.io/v1", "ingresses", "Ingress", "networking.k8s.io", "v1", false},
    {"endpoints.core/v1", "endpoints", "Endpoints", "core", "v1", false},
    {"endpointslices.discovery.k8s.io/v1", "endpointslices", "EndpointSlice", "discovery.k8s.io", "v1", false},
    {"networkpolicies.networking.k8s.io/v1", "networkpolicies", "NetworkPolicy", "networking.k8s.io", "v1", false},
    {"configmaps.core/v1", "configmaps", "ConfigMap", "core", "v1", false},
    {"secrets.core/v1", "secrets", "Secret", "core", "v1", false},
    {"persistentvolumeclaims.core/v1", "persistentvolumeclaims", "PersistentVolumeClaim", "core", "v1", false},
    {"serviceaccounts.core/v1", "serviceaccounts", "ServiceAccount", "core", "v1", false},
    {"roles.rbac.authorization.k8s.io/v1", "roles", "Role", "rbac.authorization.k8s.io", "v1", false},
    {"rolebindings.rbac.authorization.k8s.io/v1", "rolebindings", "RoleBinding", "rbac.authorization.k8s.io", "v1", false},
    {"nodes.core/v1", "nodes", "Node", "core", "v1", true},
    {"persistentvolumes.core/v1", "persistentvolumes", "PersistentVolume", "core", "v1", true},
    {"storageclasses.storage.k8s.io/v1", "storageclasses", "StorageClass", "storage.k8s.io", "v1", true},
    {"clusterroles.rbac.authorization.k8s.io/v1", "clusterroles", "ClusterRole", "rbac.authorization.k8s.io", "v1", true},
    {"clusterrolebindings.rbac.authorization.k8s.io/v1", "clusterrolebindings", "ClusterRoleBinding",
     "rbac.authorization.k8s.io", "v1", true},
    {"customresourcedefinitions.apiextensions.k8s.io/v1", "customresourcedefinitions", "CustomResourceDefinition",
     "apiextensions.k8s.io", "v1", true},
}};

// The entry whose canonical id is exactly the text, or none.
constexpr const AllowedApiResource* find_allowed_api_resource(std::string_view id) {
  for (const auto& e : kAllowedApiResources) {
    if (e.canonical_id == id) return &e;
  }
  return nullptr;
}

}  // namespace tidewharf::ipc
