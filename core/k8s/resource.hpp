#pragma once

// The fixed allow-list of API resources that the generic operations serve,
// the lookup of canonical ids ("<plural>.<group>/<version>"), the namespace
// scope check, secret redaction, and the custom resource definition row.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"
#include "ipc_types/k8s_resources.hpp"

namespace tidewharf::core::k8s {

struct K8sApiResourceInfo {
  std::string resource;
  std::string kind;
  std::string api_version;
  bool namespaced = false;
  std::string group;
};

// One resource of the cluster's API discovery, as the front-end lists it.
struct K8sApiResourceEntry {
  std::string name;
  std::string kind;
  std::string api_version;
  bool namespaced = false;
  std::string group;
  std::vector<std::string> verbs;
};

struct K8sCrdSummary {
  std::string name;
  std::string group;
  std::string kind;
  std::string plural;
  std::string scope;
  std::vector<std::string> versions;
  std::optional<std::string> storage_version;
  std::string api_version;
  std::vector<std::string> verbs;
  std::optional<std::string> created_at;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sApiResourceInfo> = record_def<core::k8s::K8sApiResourceInfo>(
    "K8sApiResourceInfo",
    field("resource", &core::k8s::K8sApiResourceInfo::resource),
    field("kind", &core::k8s::K8sApiResourceInfo::kind),
    field("apiVersion", &core::k8s::K8sApiResourceInfo::api_version),
    field("namespaced", &core::k8s::K8sApiResourceInfo::namespaced),
    field("group", &core::k8s::K8sApiResourceInfo::group));

template <>
inline constexpr auto record<core::k8s::K8sApiResourceEntry> = record_def<core::k8s::K8sApiResourceEntry>(
    "K8sApiResourceEntry",
    field("name", &core::k8s::K8sApiResourceEntry::name),
    field("kind", &core::k8s::K8sApiResourceEntry::kind),
    field("apiVersion", &core::k8s::K8sApiResourceEntry::api_version),
    field("namespaced", &core::k8s::K8sApiResourceEntry::namespaced),
    field("group", &core::k8s::K8sApiResourceEntry::group),
    field("verbs", &core::k8s::K8sApiResourceEntry::verbs));

template <>
inline constexpr auto record<core::k8s::K8sCrdSummary> = record_def<core::k8s::K8sCrdSummary>(
    "K8sCrdSummary",
    field("name", &core::k8s::K8sCrdSummary::name),
    field("group", &core::k8s::K8sCrdSummary::group),
    field("kind", &core::k8s::K8sCrdSummary::kind),
    field("plural", &core::k8s::K8sCrdSummary::plural),
    field("scope", &core::k8s::K8sCrdSummary::scope),
    field("versions", &core::k8s::K8sCrdSummary::versions),
    field("storageVersion", &core::k8s::K8sCrdSummary::storage_version),
    field("apiVersion", &core::k8s::K8sCrdSummary::api_version),
    field("verbs", &core::k8s::K8sCrdSummary::verbs),
    field("createdAt", &core::k8s::K8sCrdSummary::created_at));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_RESOURCE_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sCrdSummary>) \
  X(tidewharf::core::k8s::K8sApiResourceInfo) \
  X(tidewharf::core::k8s::K8sApiResourceEntry) \
  X(tidewharf::core::k8s::K8sCrdSummary)
TIDEWHARF_CORE_K8S_RESOURCE_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

using ipc::AllowedApiResource;
inline constexpr const auto& ALLOWED_API_RESOURCES = ipc::kAllowedApiResources;

K8sApiResourceInfo api_resource_info_from_entry(const AllowedApiResource& entry);
std::vector<K8sApiResourceInfo> allowed_api_resource_list();

// The entry of a canonical id, or invalid_param "unsupported Kubernetes
// resource `{}`" (with "; use canonical resource ID `{}`" when a plural or
// kind of the table matches).
const AllowedApiResource& lookup_api_resource(std::string_view id);

// The namespace to use: none for a cluster-scoped resource, the given one
// for a namespaced resource; invalid_param when the two disagree.
std::optional<std::string> check_resource_namespace_scope(const AllowedApiResource& entry,
                                                          const std::optional<std::string>& ns);

// Secret objects leave with every value under data, stringData, binaryData
// and metadata.annotations replaced by "<REDACTED>".
nlohmann::json redact_if_secret(std::string_view canonical_id, nlohmann::json value);
nlohmann::json redact_secret_object(nlohmann::json value);
void redact_map_values(nlohmann::json& value);

// One resource of the cluster's API discovery. Subresources ("pods/log")
// are no entries of their own: their names ("log") are listed here.
struct DiscoveredResource {
  std::string group, version, api_version, kind, plural;
  bool namespaced = false;
  std::vector<std::string> verbs;
  std::vector<std::string> subresources;
};
struct DiscoveredVersion {
  std::string version;
  std::vector<DiscoveredResource> resources;
};
struct DiscoveredGroup {
  std::vector<DiscoveredVersion> versions;
  std::optional<std::string> preferred_version;
};
using ApiDiscovery = std::map<std::string, DiscoveredGroup>;

// A group's recommended resources: those of its preferred version, else of
// its first version (none when it has none).
const std::vector<DiscoveredResource>& recommended_resources(const DiscoveredGroup& group);

// The resources of one group version's discovery document ("" for the core
// group), in the server's order.
DiscoveredVersion discovered_version(const std::string& group, const std::string& version,
                                     const nlohmann::json& resource_list);

// The recommended resource that serves the entry: get and list among its
// verbs, and scope, plural, kind, version and group ("core" for the empty
// one) all the entry's. None when the cluster serves no such resource.
std::optional<DiscoveredResource> find_served_resource(const ApiDiscovery& discovery, const AllowedApiResource& entry);

// The row of a definition that the discovery serves; none otherwise.
std::optional<K8sCrdSummary> summarize_crd(const Field& definition, const ApiDiscovery& discovery);

}  // namespace tidewharf::core::k8s
