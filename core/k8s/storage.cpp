/*
 * Turns volume, claim and storage class objects, read through Field views, into flat records for
 * listing and detail. Claims take two inputs: index_pods_by_claim_name first groups a pod list by
 * claim, then attached_pods_of picks out one claim's rows for summarize_pvc. The small helpers
 * over a volume's spec are shared by the row and the detail record, so both show the same capacity
 * and claim text.
 */
#include "core/k8s/storage.hpp"

#include <algorithm>
#include <tuple>
#include "core/k8s/time.hpp"

// Walks the same record list that the header hands to TIDEWHARF_EXTERN_RECORD, so a record added
// to the list reaches both places.
TIDEWHARF_CORE_K8S_STORAGE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

// Capacity is read from the status, not from the storage request in the spec: a claim asking for
// 1Gi and bound to 10Gi shows 10Gi. The values fill the struct by position, so their order must
// follow the member order.
K8sPvcSummary summarize_pvc(const Field& c, std::vector<K8sNamespacedName> attached_pods) {
  const Field spec = c["spec"];
  return {name_of(c),
          namespace_of(c),
          c["status"]["phase"].str_or("Unknown"),
          spec["volumeName"].str(),
          c["status"]["capacity"]["storage"].str(),
          spec["accessModes"].strings(),
          spec["storageClassName"].str(),
          spec["volumeMode"].str(),
          c["metadata"]["labels"].string_map(),
          std::move(attached_pods),
          object_age(c)};
}

// Keys are the pod's own namespace and the claim name, since a pod names a claim without a
// namespace. Pods lacking a name, namespace or volumes are skipped.
PvcPodIndex index_pods_by_claim_name(const std::vector<nlohmann::json>& pods) {
  PvcPodIndex index;
  for (const auto& value : pods) {
    const Field pod(value), spec = pod["spec"];
    const std::string name = name_of(pod), ns = namespace_of(pod);
    if (name.empty() || ns.empty() || !spec || !spec["volumes"]) continue;
    for (const Field& v : spec["volumes"].items()) {
      if (const Field claim = v["persistentVolumeClaim"]) index[{ns, claim["claimName"].str_or()}].push_back({name, ns});
    }
  }
  for (auto& [key, rows] : index) {
    const auto order = [](const K8sNamespacedName& a, const K8sNamespacedName& b) {
      return std::tie(a.ns, a.name) < std::tie(b.ns, b.name);
    };
    // std::unique drops only neighbouring repeats, so the sort must come first. A pod with two
    // volumes on one claim adds two equal rows and keeps one.
    std::sort(rows.begin(), rows.end(), order);
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const auto& a, const auto& b) { return a.ns == b.ns && a.name == b.name; }),
               rows.end());
  }
  return index;
}

std::vector<K8sNamespacedName> attached_pods_of(const Field& claim, const PvcPodIndex& index) {
  const auto it = index.find({namespace_of(claim), name_of(claim)});
  return it == index.end() ? std::vector<K8sNamespacedName>{} : it->second;
}

std::optional<std::string> lookup_storage_capacity(const Field& spec) { return spec["capacity"]["storage"].str(); }

std::vector<StringPair> sort_map_entries(const Field& map) { return sorted_string_pairs(map.string_map()); }

// Without a claimRef there is no text at all; with one that lacks a namespace the slash stays, as
// in "/data".
std::optional<std::string> format_claim_ref(const Field& spec) {
  const Field ref = spec["claimRef"];
  if (!ref) return std::nullopt;
  return ref["namespace"].str_or() + "/" + ref["name"].str_or();
}

// The first source found in this order wins, so a spec with both csi and local gives "CSI". An
// empty object counts as present. "Unknown" means no spec, "Other" a spec with none of these four.
std::string pv_source_kind(const Field& spec) {
  if (!spec) return "Unknown";
  if (spec["hostPath"]) return "HostPath";
  if (spec["nfs"]) return "NFS";
  if (spec["csi"]) return "CSI";
  if (spec["local"]) return "Local";
  return "Other";
}

K8sPvSummary summarize_pv(const Field& v) {
  const Field spec = v["spec"];
  return {name_of(v),
          lookup_storage_capacity(spec),
          spec["accessModes"].strings(),
          spec["persistentVolumeReclaimPolicy"].str(),
          v["status"]["phase"].str_or("Unknown"),
          format_claim_ref(spec),
          spec["storageClassName"].str(),
          object_age(v)};
}

K8sPvDetail pv_detail_from_k8s(const Field& v) {
  const Field spec = v["spec"];
  return {name_of(v),
          sort_map_entries(v["metadata"]["labels"]),
          sort_map_entries(v["metadata"]["annotations"]),
          lookup_storage_capacity(spec),
          spec["accessModes"].strings(),
          spec["persistentVolumeReclaimPolicy"].str(),
          v["status"]["phase"].str_or("Unknown"),
          format_claim_ref(spec),
          spec["storageClassName"].str(),
          spec["volumeMode"].str(),
          pv_source_kind(spec),
          creation_timestamp(v)};
}

K8sStorageClassSummary summarize_storage_class(const Field& s) {
  const Field annotations = s["metadata"]["annotations"];
  const auto ga = annotations["storageclass.kubernetes.io/is-default-class"].str();
  // The beta annotation counts only when the GA one is absent, so GA "false" beats beta "true".
  // The match is exact: "True" is not the default.
  const bool is_default =
      ga ? *ga == "true" : annotations["storageclass.beta.kubernetes.io/is-default-class"].str() == "true";
  return {name_of(s),
          s["provisioner"].str_or(),
          s["reclaimPolicy"].str(),
          s["volumeBindingMode"].str(),
          s["allowVolumeExpansion"].bool_or(false),
          is_default,
          s["parameters"].string_map(),
          object_age(s)};
}

}  // namespace tidewharf::core::k8s
