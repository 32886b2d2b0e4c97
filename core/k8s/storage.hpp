/*
 * Holds the flat records for claims, volumes and storage classes, together with their JSON
 * descriptions and the functions that build them from API objects. Each record appears as a struct
 * and as a record specialisation naming its JSON keys; the macro list then names the records, and
 * their list responses, whose templates are instantiated in one source file. A new member
 * therefore needs a change in the struct, in its field list and in the builder, which fills the
 * struct by position. For claims, a pod index must be built before the rows, since each row
 * carries the pods that mount it.
 */
#pragma once

// Persistent volume, claim and storage class records, and the index of the
// pods that mount each claim.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"
#include "core/k8s/workload.hpp"

namespace tidewharf::core::k8s {

// One claim as a list row, also used as the answer for a single claim. Optional members are
// written as JSON null when the object lacks them, while lists and maps are written empty.
struct K8sPvcSummary {
  std::string name;
  // Written as "namespace" in JSON, a name C++ reserves as a keyword.
  std::string ns;
  // The phase from the object's status, or "Unknown" when there is none.
  std::string status;
  std::optional<std::string> volume;
  // The quantity text as the API gives it, such as "10Gi", not converted to a number.
  std::optional<std::string> capacity;
  std::vector<std::string> access_modes;
  std::optional<std::string> storage_class;
  std::optional<std::string> volume_mode;
  StringMap labels;
  // Ordered by namespace and name, each pod once, when taken from the index.
  std::vector<K8sNamespacedName> attached_pods;
  // A short age such as "5m" worked out when the row is built, so it goes stale if the record is
  // kept.
  std::string age;
};

// One volume as a list row. It has no namespace member because persistent volumes are
// cluster-wide.
struct K8sPvSummary {
  std::string name;
  std::optional<std::string> capacity;
  std::vector<std::string> access_modes;
  std::optional<std::string> reclaim_policy;
  std::string status;
  // "namespace/name" of the bound claim, or none when the spec has no claimRef.
  std::optional<std::string> claim;
  std::optional<std::string> storage_class;
  std::string age;
};

// The fuller answer for one volume. Unlike the row it carries the creation time itself instead of
// an age, so the reader can work out the age at any later moment.
struct K8sPvDetail {
  std::string name;
  // Pairs rather than a map, so the JSON is an array such as [["a","2"],["b","1"]] with a fixed
  // order.
  std::vector<StringPair> labels;
  std::vector<StringPair> annotations;
  std::optional<std::string> capacity;
  std::vector<std::string> access_modes;
  std::optional<std::string> reclaim_policy;
  std::string status;
  std::optional<std::string> claim;
  std::optional<std::string> storage_class;
  std::optional<std::string> volume_mode;
  // A word for the kind of storage behind the volume, as chosen by pv_source_kind.
  std::string source;
  std::optional<std::string> creation_timestamp;
};

// One storage class, with the same shape for list rows and for a single get.
struct K8sStorageClassSummary {
  std::string name;
  std::string provisioner;
  std::optional<std::string> reclaim_policy;
  std::optional<std::string> volume_binding_mode;
  // False also when the object does not mention expansion.
  bool allow_volume_expansion = false;
  // Worked out from two annotations, with the GA one taking precedence over the beta one.
  bool is_default = false;
  StringMap parameters;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// The strings are the outward JSON keys and need not match the member names: ns becomes
// "namespace" and access_modes becomes "accessModes". Renaming a member is harmless to readers of
// the JSON, renaming a string is not.
template <>
inline constexpr auto record<core::k8s::K8sPvcSummary> = record_def<core::k8s::K8sPvcSummary>(
    "K8sPvcSummary",
    field("name", &core::k8s::K8sPvcSummary::name),
    field("namespace", &core::k8s::K8sPvcSummary::ns),
    field("status", &core::k8s::K8sPvcSummary::status),
    field("volume", &core::k8s::K8sPvcSummary::volume),
    field("capacity", &core::k8s::K8sPvcSummary::capacity),
    field("accessModes", &core::k8s::K8sPvcSummary::access_modes),
    field("storageClass", &core::k8s::K8sPvcSummary::storage_class),
    field("volumeMode", &core::k8s::K8sPvcSummary::volume_mode),
    field("labels", &core::k8s::K8sPvcSummary::labels),
    field("attachedPods", &core::k8s::K8sPvcSummary::attached_pods),
    field("age", &core::k8s::K8sPvcSummary::age));

template <>
inline constexpr auto record<core::k8s::K8sPvSummary> = record_def<core::k8s::K8sPvSummary>(
    "K8sPvSummary",
    field("name", &core::k8s::K8sPvSummary::name),
    field("capacity", &core::k8s::K8sPvSummary::capacity),
    field("accessModes", &core::k8s::K8sPvSummary::access_modes),
    field("reclaimPolicy", &core::k8s::K8sPvSummary::reclaim_policy),
    field("status", &core::k8s::K8sPvSummary::status),
    field("claim", &core::k8s::K8sPvSummary::claim),
    field("storageClass", &core::k8s::K8sPvSummary::storage_class),
    field("age", &core::k8s::K8sPvSummary::age));

// Writes "creationTimestamp" where the row record writes "age", and adds labels, annotations,
// volume mode and source.
template <>
inline constexpr auto record<core::k8s::K8sPvDetail> = record_def<core::k8s::K8sPvDetail>(
    "K8sPvDetail",
    field("name", &core::k8s::K8sPvDetail::name),
    field("labels", &core::k8s::K8sPvDetail::labels),
    field("annotations", &core::k8s::K8sPvDetail::annotations),
    field("capacity", &core::k8s::K8sPvDetail::capacity),
    field("accessModes", &core::k8s::K8sPvDetail::access_modes),
    field("reclaimPolicy", &core::k8s::K8sPvDetail::reclaim_policy),
    field("status", &core::k8s::K8sPvDetail::status),
    field("claim", &core::k8s::K8sPvDetail::claim),
    field("storageClass", &core::k8s::K8sPvDetail::storage_class),
    field("volumeMode", &core::k8s::K8sPvDetail::volume_mode),
    field("source", &core::k8s::K8sPvDetail::source),
    field("creationTimestamp", &core::k8s::K8sPvDetail::creation_timestamp));

template <>
inline constexpr auto record<core::k8s::K8sStorageClassSummary> = record_def<core::k8s::K8sStorageClassSummary>(
    "K8sStorageClassSummary",
    field("name", &core::k8s::K8sStorageClassSummary::name),
    field("provisioner", &core::k8s::K8sStorageClassSummary::provisioner),
    field("reclaimPolicy", &core::k8s::K8sStorageClassSummary::reclaim_policy),
    field("volumeBindingMode", &core::k8s::K8sStorageClassSummary::volume_binding_mode),
    field("allowVolumeExpansion", &core::k8s::K8sStorageClassSummary::allow_volume_expansion),
    field("isDefault", &core::k8s::K8sStorageClassSummary::is_default),
    field("parameters", &core::k8s::K8sStorageClassSummary::parameters),
    field("age", &core::k8s::K8sStorageClassSummary::age));

}  // namespace tidewharf::json

// List responses are entries of their own beside the plain records; K8sPvDetail has none here
// because it is only answered singly.
#define TIDEWHARF_CORE_K8S_STORAGE_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sPvcSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sPvSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sStorageClassSummary>) \
  X(tidewharf::core::k8s::K8sPvcSummary) \
  X(tidewharf::core::k8s::K8sPvSummary) \
  X(tidewharf::core::k8s::K8sPvDetail) \
  X(tidewharf::core::k8s::K8sStorageClassSummary)
TIDEWHARF_CORE_K8S_STORAGE_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

using PvcPodIndex = std::map<std::pair<std::string, std::string>, std::vector<K8sNamespacedName>>;

// Takes the pod rows by value and moves them into the record, so a caller may hand over a
// temporary.
K8sPvcSummary summarize_pvc(const Field& claim, std::vector<K8sNamespacedName> attached_pods);
// Expects the pods of every namespace whose claims will be looked up; a pod left out of the input
// is simply missing from the rows.
PvcPodIndex index_pods_by_claim_name(const std::vector<nlohmann::json>& pods);
// A copy of the claim's index entry, or none mounting it.
std::vector<K8sNamespacedName> attached_pods_of(const Field& claim, const PvcPodIndex& index);
K8sPvSummary summarize_pv(const Field& volume);
K8sPvDetail pv_detail_from_k8s(const Field& volume);
// Expects the spec of a volume, not the whole object; format_claim_ref and pv_source_kind do too.
std::optional<std::string> lookup_storage_capacity(const Field& spec);
std::vector<StringPair> sort_map_entries(const Field& map);
std::optional<std::string> format_claim_ref(const Field& spec);
std::string pv_source_kind(const Field& spec);
K8sStorageClassSummary summarize_storage_class(const Field& storage_class);

}  // namespace tidewharf::core::k8s
