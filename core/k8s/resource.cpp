/*
 * Resolves resource ids against the fixed allow-list, checks namespaces, masks secrets, and
 * matches both allow-list entries and custom resource definitions against what a cluster serves.
 * The entry returned by lookup_api_resource carries the scope and canonical id that the namespace
 * check and the redaction work from. On the discovery side, discovered_version parses one
 * version's document, and both find_served_resource and summarize_crd read the result through
 * recommended_resources. Bad requests throw invalid_param, whereas something the cluster does not
 * serve is an empty optional.
 */
#include "core/k8s/resource.hpp"

#include <algorithm>

#include "core/error/core_api_error.hpp"
#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_RESOURCE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// Folds only A to Z, so the result does not depend on the locale. The length check comes first and
// keeps b[i] in range.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

K8sApiResourceInfo api_resource_info_from_entry(const AllowedApiResource& e) {
  // The core group has no prefix in an API version: core with v1 gives "v1", while apps with v1
  // gives "apps/v1".
  const std::string api_version =
      e.group == "core" ? std::string(e.version) : std::string(e.group) + "/" + std::string(e.version);
  return {std::string(e.canonical_id), std::string(e.kind), api_version, !e.cluster_scoped, std::string(e.group)};
}

std::vector<K8sApiResourceInfo> allowed_api_resource_list() {
  std::vector<K8sApiResourceInfo> out;
  for (const auto& e : ALLOWED_API_RESOURCES) out.push_back(api_resource_info_from_entry(e));
  return out;
}

// Only an exact canonical id succeeds. A near miss still throws, but the message names the id to
// use, taken from the first matching entry.
const AllowedApiResource& lookup_api_resource(std::string_view id) {
  if (const auto* exact = ipc::find_allowed_api_resource(id)) return *exact;
  for (const auto& e : ALLOWED_API_RESOURCES) {
    // The plural must match exactly while the kind ignores case: for an entry with plural pods and
    // kind Pod, "pods" and "POD" earn the hint but "PODS" does not.
    if (e.plural == id || equal_ignoring_ascii_case(e.kind, id)) {
      throw error::CoreApiError::invalid_param("unsupported Kubernetes resource " + quoted(id) +
                                               "; use canonical resource ID " + quoted(e.canonical_id));
    }
  }
  throw error::CoreApiError::invalid_param("unsupported Kubernetes resource " + quoted(id));
}

std::optional<std::string> check_resource_namespace_scope(const AllowedApiResource& entry,
                                                          const std::optional<std::string>& ns) {
  // An empty namespace counts as not given. It is thus accepted for a cluster-scoped resource,
  // where the result is nullopt, and refused for a namespaced one.
  const bool supplied = ns && !ns->empty();
  if (entry.cluster_scoped) {
    if (supplied) {
      throw error::CoreApiError::invalid_param("namespace is not allowed for cluster-scoped resource " +
                                               quoted(entry.canonical_id));
    }
    return std::nullopt;
  }
  if (!supplied) {
    throw error::CoreApiError::invalid_param("namespace is required for namespaced resource " +
                                             quoted(entry.canonical_id));
  }
  return ns;
}

// The keys stay readable and each value is replaced whole, whatever its type, so a nested object
// also becomes the single marker string.
void redact_map_values(nlohmann::json& value) {
  if (!value.is_object()) return;
  for (auto& [key, member] : value.items()) member = "<REDACTED>";
}

nlohmann::json redact_secret_object(nlohmann::json value) {
  if (!value.is_object()) return value;
  // Uses find because operator[] on a mutable JSON object would insert a missing key as null and
  // so change the output.
  const auto metadata = value.find("metadata");
  if (metadata != value.end() && metadata->is_object()) {
    // kubectl apply keeps a copy of the applied manifest in an annotation, so masking the data
    // maps alone would leave the same values readable there.
    const auto annotations = metadata->find("annotations");
    if (annotations != metadata->end()) redact_map_values(*annotations);
  }
  for (const char* key : {"data", "stringData", "binaryData"}) {
    const auto it = value.find(key);
    if (it != value.end()) redact_map_values(*it);
  }
  return value;
}

nlohmann::json redact_if_secret(std::string_view canonical_id, nlohmann::json value) {
  // The comparison is exact, so callers must pass the canonical id; a bare plural or kind would
  // return the object unmasked.
  if (canonical_id == "secrets.core/v1") return redact_secret_object(std::move(value));
  return value;
}

// The result refers into group, or to the static empty list, so the group must outlive its use.
const std::vector<DiscoveredResource>& recommended_resources(const DiscoveredGroup& group) {
  static const std::vector<DiscoveredResource> none;
  if (group.preferred_version) {
    for (const auto& v : group.versions) {
      if (v.version == *group.preferred_version) return v.resources;
    }
    // A preferred version that is not among the listed versions yields none; the first version is
    // a fallback only when no preference is set.
    return none;
  }
  return group.versions.empty() ? none : group.versions.front().resources;
}

DiscoveredVersion discovered_version(const std::string& group, const std::string& version,
                                     const nlohmann::json& resource_list) {
  DiscoveredVersion out{version, {}};
  const std::string api_version = group.empty() ? version : group + "/" + version;
  const Field resources = Field(resource_list)["resources"];
  for (const Field& r : resources.items()) {
    std::string plural = r["name"].str_or();
    // Subresources are skipped in this pass and attached in the next one, once all parents exist.
    // "pods/log" may therefore come before "pods" in the document.
    if (plural.find('/') != std::string::npos) continue;
    // Filled by position: the two trailing empty lists are verbs and subresources, which are added
    // afterwards.
    DiscoveredResource resource{group, version, api_version, r["kind"].str_or(), std::move(plural),
                                r["namespaced"].bool_or(false), {}, {}};
    for (const Field& verb : r["verbs"].items()) resource.verbs.push_back(verb.str_or());
    out.resources.push_back(std::move(resource));
  }
  // A subresource belongs to the resource named before its first "/".
  for (const Field& r : resources.items()) {
    const std::string name = r["name"].str_or();
    const auto slash = name.find('/');
    if (slash == std::string::npos) continue;
    // The split is at the first "/", so "pods/log" gives parent "pods" and subresource "log". A
    // name whose parent is not in the list is dropped.
    const std::string_view parent = std::string_view(name).substr(0, slash);
    for (auto& resource : out.resources) {
      if (resource.plural == parent) resource.subresources.push_back(name.substr(slash + 1));
    }
  }
  return out;
}

std::optional<DiscoveredResource> find_served_resource(const ApiDiscovery& discovery, const AllowedApiResource& entry) {
  const auto has = [](const std::vector<std::string>& verbs, std::string_view verb) {
    return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
  };
  for (const auto& [name, group] : discovery) {
    for (const auto& r : recommended_resources(group)) {
      // Two conventions are bridged here: discovery says namespaced where the entry says
      // cluster_scoped, and discovery leaves the core group empty where the entry says "core".
      // Just the recommended version of each group is searched, so an entry for another served
      // version finds nothing.
      if (has(r.verbs, "get") && has(r.verbs, "list") && r.namespaced == !entry.cluster_scoped &&
          r.plural == entry.plural && r.kind == entry.kind && r.version == entry.version &&
          (r.group.empty() ? std::string_view("core") : std::string_view(r.group)) == entry.group) {
        return r;
      }
    }
  }
  return std::nullopt;
}

// Combines two sources: names, scope and versions come from the definition, while the API version
// and verbs come from the matching discovered resource.
std::optional<K8sCrdSummary> summarize_crd(const Field& definition, const ApiDiscovery& discovery) {
  const Field spec = definition["spec"];
  std::vector<std::string> versions;
  std::optional<std::string> storage_version;
  for (const Field& v : spec["versions"].items()) {
    // Versions lists the served ones, but the storage version is recorded whether served or not.
    // With v1 served and v1beta1 stored but unserved, the row shows versions [v1] and storage
    // version v1beta1.
    if (v["served"].bool_or(false)) versions.push_back(v["name"].str_or());
    if (!storage_version && v["storage"].bool_or(false)) storage_version = v["name"].str_or();
  }
  const std::string group = spec["group"].str_or();
  const auto found = discovery.find(group);
  // A group missing from discovery ends the search at once, as does a plural absent from its
  // recommended version further down; both mean no row.
  if (found == discovery.end()) return std::nullopt;
  const std::string plural = spec["names"]["plural"].str_or();
  for (const auto& r : recommended_resources(found->second)) {
    if (r.plural != plural) continue;
    // Moving the two locals inside the loop is sound because this statement returns, so no later
    // pass can read them.
    return K8sCrdSummary{name_of(definition), group,          spec["names"]["kind"].str_or(), plural,
                         spec["scope"].str_or(), std::move(versions), std::move(storage_version), r.api_version,
                         r.verbs,               creation_timestamp(definition)};
  }
  return std::nullopt;
}

}  // namespace tidewharf::core::k8s
