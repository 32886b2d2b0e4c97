#include "testing/kube_api/resources.hpp"

#include <algorithm>

namespace tidewharf::testing::kube_api {
namespace {

constexpr const char* kMetricsGroup = "metrics.k8s.io";

Resource kind(std::string group, std::string version, std::string plural, std::string kind_name,
              bool namespaced, std::vector<std::string> short_names = {},
              std::vector<std::string> subresources = {}) {
  std::string singular = kind_name;
  std::transform(singular.begin(), singular.end(), singular.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return Resource{std::move(group),       std::move(version),     std::move(plural),
                  std::move(singular),    std::move(kind_name),   namespaced,
                  std::move(short_names), std::move(subresources)};
}

Resource review(std::string group, std::string plural, std::string kind_name) {
  Resource r = kind(std::move(group), "v1", std::move(plural), std::move(kind_name), false);
  r.create_only = true;
  return r;
}

nlohmann::json verbs_of(const Resource& r) {
  if (r.create_only) return {"create"};
  if (r.group == kMetricsGroup) return {"get", "list"};
  return {"create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"};
}

nlohmann::json subresource_verbs(const std::string& sub) {
  if (sub == "log") return {"get"};
  if (sub == "exec" || sub == "attach" || sub == "portforward") return {"create", "get"};
  if (sub == "eviction") return {"create"};
  return {"get", "patch", "update"};
}

}  // namespace

ResourceTable::ResourceTable() {
  const std::vector<std::string> pod_subs = {"status", "log",         "exec",
                                             "attach", "portforward", "eviction"};
  const std::vector<std::string> scaled = {"status", "scale"};
  resources_ = {
      kind("", "v1", "namespaces", "Namespace", false, {"ns"}, {"status"}),
      kind("", "v1", "pods", "Pod", true, {"po"}, pod_subs),
      kind("", "v1", "nodes", "Node", false, {"no"}, {"status"}),
      kind("", "v1", "services", "Service", true, {"svc"}, {"status"}),
      kind("", "v1", "endpoints", "Endpoints", true, {"ep"}),
      kind("", "v1", "configmaps", "ConfigMap", true, {"cm"}),
      kind("", "v1", "secrets", "Secret", true),
      kind("", "v1", "serviceaccounts", "ServiceAccount", true, {"sa"}),
      kind("", "v1", "events", "Event", true, {"ev"}),
      kind("", "v1", "persistentvolumeclaims", "PersistentVolumeClaim", true, {"pvc"}, {"status"}),
      kind("", "v1", "persistentvolumes", "PersistentVolume", false, {"pv"}, {"status"}),
      kind("", "v1", "resourcequotas", "ResourceQuota", true, {"quota"}, {"status"}),
      kind("", "v1", "limitranges", "LimitRange", true, {"limits"}),
      kind("", "v1", "replicationcontrollers", "ReplicationController", true, {"rc"}, scaled),
      kind("apps", "v1", "deployments", "Deployment", true, {"deploy"}, scaled),
      kind("apps", "v1", "statefulsets", "StatefulSet", true, {"sts"}, scaled),
      kind("apps", "v1", "daemonsets", "DaemonSet", true, {"ds"}, {"status"}),
      kind("apps", "v1", "replicasets", "ReplicaSet", true, {"rs"}, scaled),
      kind("apps", "v1", "controllerrevisions", "ControllerRevision", true),
      kind("batch", "v1", "jobs", "Job", true, {}, {"status"}),
      kind("batch", "v1", "cronjobs", "CronJob", true, {"cj"}, {"status"}),
      kind("autoscaling", "v2", "horizontalpodautoscalers", "HorizontalPodAutoscaler", true,
           {"hpa"}, {"status"}),
      kind("autoscaling", "v1", "horizontalpodautoscalers", "HorizontalPodAutoscaler", true,
           {"hpa"}, {"status"}),
      kind("networking.k8s.io", "v1", "ingresses", "Ingress", true, {"ing"}, {"status"}),
      kind("networking.k8s.io", "v1", "ingressclasses", "IngressClass", false),
      kind("networking.k8s.io", "v1", "networkpolicies", "NetworkPolicy", true, {"netpol"}),
      kind("policy", "v1", "poddisruptionbudgets", "PodDisruptionBudget", true, {"pdb"},
           {"status"}),
      kind("rbac.authorization.k8s.io", "v1", "roles", "Role", true),
      kind("rbac.authorization.k8s.io", "v1", "rolebindings", "RoleBinding", true),
      kind("rbac.authorization.k8s.io", "v1", "clusterroles", "ClusterRole", false),
      kind("rbac.authorization.k8s.io", "v1", "clusterrolebindings", "ClusterRoleBinding", false),
      kind("storage.k8s.io", "v1", "storageclasses", "StorageClass", false, {"sc"}),
      kind("apiextensions.k8s.io", "v1", "customresourcedefinitions", "CustomResourceDefinition",
           false, {"crd", "crds"}, {"status"}),
      kind("events.k8s.io", "v1", "events", "Event", true, {"ev"}),
      kind("coordination.k8s.io", "v1", "leases", "Lease", true),
      review("authorization.k8s.io", "selfsubjectaccessreviews", "SelfSubjectAccessReview"),
      review("authorization.k8s.io", "selfsubjectrulesreviews", "SelfSubjectRulesReview"),
      kind(kMetricsGroup, "v1beta1", "pods", "PodMetrics", true),
      kind(kMetricsGroup, "v1beta1", "nodes", "NodeMetrics", false),
  };
}

bool ResourceTable::served(const Resource& r) const { return metrics_ || r.group != kMetricsGroup; }

const Resource* ResourceTable::find(const std::string& group, const std::string& version,
                                    const std::string& plural) const {
  for (const auto& r : resources_) {
    if (r.group == group && r.version == version && r.plural == plural && served(r)) return &r;
  }
  return nullptr;
}

const Resource* ResourceTable::find_kind(const std::string& group,
                                         const std::string& kind_name) const {
  for (const auto& r : resources_) {
    if (r.group == group && r.kind == kind_name && served(r)) return &r;
  }
  return nullptr;
}

std::vector<const Resource*> ResourceTable::all() const {
  std::vector<const Resource*> out;
  for (const auto& r : resources_) {
    if (served(r)) out.push_back(&r);
  }
  return out;
}

void ResourceTable::add(Resource resource) {
  std::erase_if(resources_, [&](const Resource& r) {
    return r.group == resource.group && r.version == resource.version &&
           r.plural == resource.plural;
  });
  resources_.push_back(std::move(resource));
}

void ResourceTable::remove_group_version(const std::string& group, const std::string& version) {
  std::erase_if(resources_,
                [&](const Resource& r) { return r.group == group && r.version == version; });
}

bool ResourceTable::knows(const std::string& group, const std::string& plural) const {
  return std::any_of(resources_.begin(), resources_.end(),
                     [&](const Resource& r) { return r.group == group && r.plural == plural; });
}

void ResourceTable::remove_custom() {
  std::erase_if(resources_, [](const Resource& r) { return r.custom; });
}

std::vector<std::string> ResourceTable::versions_of(const std::string& group) const {
  std::vector<std::string> versions;
  auto pref = preferred_.find(group);
  if (pref != preferred_.end()) versions.push_back(pref->second);
  for (const auto* r : all()) {
    if (r->group == group &&
        std::find(versions.begin(), versions.end(), r->version) == versions.end()) {
      versions.push_back(r->version);
    }
  }
  if (pref != preferred_.end() && std::count(versions.begin(), versions.end(), pref->second) == 1 &&
      !std::any_of(resources_.begin(), resources_.end(), [&](const Resource& r) {
        return r.group == group && r.version == pref->second && served(r);
      })) {
    versions.erase(versions.begin());  // a preference for a version no longer served
  }
  return versions;
}

nlohmann::json ResourceTable::version_document() const {
  return {{"major", "1"},
          {"minor", "20"},
          {"gitVersion", "v1.20.2"},
          {"gitCommit", "0000000000000000000000000000000000000000"},
          {"gitTreeState", "clean"},
          {"buildDate", "2026-01-01T00:00:00Z"},
          {"goVersion", "go1.19"},
          {"compiler", "gc"},
          {"platform", "linux/amd64"}};
}

nlohmann::json ResourceTable::core_versions() const {
  return {{"kind", "APIVersions"},
          {"versions", versions_of("")},
          {"serverAddressByClientCIDRs",
           nlohmann::json::array(
               {{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", "127.0.0.1:6443"}}})}};
}

nlohmann::json ResourceTable::group_entry(const std::string& name) const {
  nlohmann::json versions = nlohmann::json::array();
  auto list = versions_of(name);
  for (const auto& v : list) versions.push_back({{"groupVersion", name + "/" + v}, {"version", v}});
  return {{"name", name},
          {"versions", versions},
          {"preferredVersion",
           {{"groupVersion", name + "/" + list.front()}, {"version", list.front()}}}};
}

nlohmann::json ResourceTable::groups() const {
  std::vector<std::string> names;
  for (const auto* r : all()) {
    if (!r->group.empty() && std::find(names.begin(), names.end(), r->group) == names.end())
      names.push_back(r->group);
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& n : names) list.push_back(group_entry(n));
  return {{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", list}};
}

std::optional<nlohmann::json> ResourceTable::group(const std::string& name) const {
  if (versions_of(name).empty()) return std::nullopt;
  nlohmann::json g = group_entry(name);
  g["kind"] = "APIGroup";
  g["apiVersion"] = "v1";
  return g;
}

std::optional<nlohmann::json> ResourceTable::resources(const std::string& group,
                                                       const std::string& version) const {
  nlohmann::json list = nlohmann::json::array();
  bool any = false;
  for (const auto* r : all()) {
    if (r->group != group || r->version != version) continue;
    any = true;
    nlohmann::json entry = {{"name", r->plural},
                            {"singularName", r->singular},
                            {"namespaced", r->namespaced},
                            {"kind", r->kind},
                            {"verbs", verbs_of(*r)}};
    if (!r->short_names.empty()) entry["shortNames"] = r->short_names;
    list.push_back(entry);
    for (const auto& sub : r->subresources) {
      nlohmann::json s = {{"name", r->plural + "/" + sub},
                          {"singularName", ""},
                          {"namespaced", r->namespaced},
                          {"kind", r->kind},
                          {"verbs", subresource_verbs(sub)}};
      if (sub == "scale") {
        s["group"] = "autoscaling";
        s["version"] = "v1";
        s["kind"] = "Scale";
      } else if (sub == "eviction") {
        s["group"] = "policy";
        s["version"] = "v1";
        s["kind"] = "Eviction";
      } else if (sub == "exec") {
        s["kind"] = "PodExecOptions";
      } else if (sub == "attach") {
        s["kind"] = "PodAttachOptions";
      } else if (sub == "portforward") {
        s["kind"] = "PodPortForwardOptions";
      }
      list.push_back(s);
    }
  }
  if (!any) return std::nullopt;
  return nlohmann::json{{"kind", "APIResourceList"},
                        {"apiVersion", "v1"},
                        {"groupVersion", group.empty() ? version : group + "/" + version},
                        {"resources", list}};
}

}  // namespace tidewharf::testing::kube_api
