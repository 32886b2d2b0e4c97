/*
 * Declares the records for config maps, secrets and service accounts, their JSON names, and the
 * functions that fill them. The structs come first, then one `record` specialization for each,
 * then the macro list that declares their JSON code extern here and instantiates it in config.cpp.
 * For the users of an object, a caller builds a consumer index from the listed pods once and
 * passes it to the lookup or detail functions. An absent index means the pods are unknown, which
 * is kept distinct from an object no pod uses.
 */
#pragma once

// Config map, secret and service account records, and the indexes of the
// pods that use a config map or a secret. Secret values never enter them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

// One environment variable's reference to a single key. The object it points into is not stored
// here; it is given by the index entry that holds the consumer.
struct K8sKeyRef {
  std::string container;
  std::string key;
};

// A list row: the keys of the config map without their values.
struct K8sConfigMapSummary {
  std::string name;
  std::string ns;
  // The number of entries in data_keys, which come from `data` alone.
  std::uint64_t data_count = 0;
  std::vector<std::string> data_keys;
  StringMap labels;
  std::string age;
};

// One pod that uses a config map. Each list is one way of using it, and a pod may fill several at
// once.
struct K8sConfigConsumer {
  // The pod's name, not the config map's; likewise the namespace.
  std::string name;
  std::string ns;
  // The pod's names for the volumes, sorted and without repeats.
  std::vector<std::string> volumes;
  // Containers that import every key through envFrom, init containers included.
  std::vector<std::string> env_from_containers;
  // Single keys read by variables, sorted by container, then key, without repeats.
  std::vector<K8sKeyRef> key_refs;
};

// One config map in full, values included, unlike the summary.
struct K8sConfigMapDetail {
  std::string name;
  std::string ns;
  StringMap labels;
  StringMap annotations;
  StringMap data;
  std::string uid;
  std::string resource_version;
  std::optional<std::string> creation_timestamp;
  // Unset when the pods could not be listed; an empty list means that no listed pod uses the
  // config map.
  std::optional<std::vector<K8sConfigConsumer>> consumers;
};

// As K8sConfigConsumer, plus pull secrets. index_consumers tests for the member image_pull_secrets
// by name, so renaming it would silently drop that part of the walk instead of failing to compile.
struct K8sSecretConsumer {
  std::string name;
  std::string ns;
  std::vector<std::string> volumes;
  std::vector<std::string> env_from_containers;
  std::vector<K8sKeyRef> key_refs;
  // Empty, or one entry with the secret's own name when the pod pulls images with it.
  std::vector<std::string> image_pull_secrets;
};

// A list row that describes a secret without any value: only names of keys, labels and
// annotations.
struct K8sSecretSummary {
  std::string name;
  std::string ns;
  // "Opaque" when the object states no type.
  std::string type;
  std::uint64_t key_count = 0;
  // Keys of `data` and `stringData` together, sorted and without repeats; key_count is their
  // number.
  std::vector<std::string> key_names;
  std::vector<std::string> label_keys;
  std::vector<std::string> annotation_keys;
  std::string age;
};

// One Secret with its values as text (a value that is not UTF-8 as
// "<binary:N>", its key in binary_keys) and the pods that use it (none when
// the pods could not be listed).
struct K8sSecretDetail {
  std::string name;
  std::string ns;
  StringMap labels;
  StringMap annotations;
  std::string type;
  // Decoded values, not the base64 of the wire. These are the secret itself, so the record should
  // not reach a log.
  StringMap data;
  // In byte order of the keys. Check here, not for the "<binary:" text, to know whether a value
  // was replaced.
  std::vector<std::string> binary_keys;
  std::string uid;
  std::string resource_version;
  std::optional<std::string> creation_timestamp;
  // Filled from what the caller looked up; the detail function does not search the pods itself.
  std::optional<std::vector<K8sSecretConsumer>> consumers;
};

// The same value-free view as K8sSecretSummary, but with the creation time in place of the age.
struct K8sSecretMetadata {
  std::string name;
  std::string ns;
  std::string type;
  std::vector<std::string> label_keys;
  std::vector<std::string> annotation_keys;
  std::vector<std::string> key_names;
  std::uint64_t key_count = 0;
  std::optional<std::string> created_at;
};

// A service account with the names of the secrets it lists; whether those secrets exist is not
// checked.
struct K8sServiceAccountSummary {
  std::string name;
  std::string ns;
  std::vector<std::string> secrets;
  std::vector<std::string> image_pull_secrets;
  // Kept with their values here, whereas the value-free secret records hold annotation keys only.
  StringMap annotations;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// Each specialization in this block ties a struct's members to their JSON names. A member without
// a `field` line has no JSON name, so a new member needs one as well.
template <>
inline constexpr auto record<core::k8s::K8sKeyRef> = record_def<core::k8s::K8sKeyRef>(
    "K8sKeyRef",
    field("container", &core::k8s::K8sKeyRef::container),
    field("key", &core::k8s::K8sKeyRef::key));

// The member is `ns` because `namespace` is a C++ keyword; the JSON name is the full word.
template <>
inline constexpr auto record<core::k8s::K8sConfigMapSummary> = record_def<core::k8s::K8sConfigMapSummary>(
    "K8sConfigMapSummary",
    field("name", &core::k8s::K8sConfigMapSummary::name),
    field("namespace", &core::k8s::K8sConfigMapSummary::ns),
    field("dataCount", &core::k8s::K8sConfigMapSummary::data_count),
    field("dataKeys", &core::k8s::K8sConfigMapSummary::data_keys),
    field("labels", &core::k8s::K8sConfigMapSummary::labels),
    field("age", &core::k8s::K8sConfigMapSummary::age));

template <>
inline constexpr auto record<core::k8s::K8sConfigConsumer> = record_def<core::k8s::K8sConfigConsumer>(
    "K8sConfigConsumer",
    field("name", &core::k8s::K8sConfigConsumer::name),
    field("namespace", &core::k8s::K8sConfigConsumer::ns),
    field("volumes", &core::k8s::K8sConfigConsumer::volumes),
    field("envFromContainers", &core::k8s::K8sConfigConsumer::env_from_containers),
    field("keyRefs", &core::k8s::K8sConfigConsumer::key_refs));

template <>
inline constexpr auto record<core::k8s::K8sConfigMapDetail> = record_def<core::k8s::K8sConfigMapDetail>(
    "K8sConfigMapDetail",
    field("name", &core::k8s::K8sConfigMapDetail::name),
    field("namespace", &core::k8s::K8sConfigMapDetail::ns),
    field("labels", &core::k8s::K8sConfigMapDetail::labels),
    field("annotations", &core::k8s::K8sConfigMapDetail::annotations),
    field("data", &core::k8s::K8sConfigMapDetail::data),
    field("uid", &core::k8s::K8sConfigMapDetail::uid),
    field("resourceVersion", &core::k8s::K8sConfigMapDetail::resource_version),
    field("creationTimestamp", &core::k8s::K8sConfigMapDetail::creation_timestamp),
    field("consumers", &core::k8s::K8sConfigMapDetail::consumers));

// The first five names match those of K8sConfigConsumer, so both kinds of consumer read alike in
// JSON.
template <>
inline constexpr auto record<core::k8s::K8sSecretConsumer> = record_def<core::k8s::K8sSecretConsumer>(
    "K8sSecretConsumer",
    field("name", &core::k8s::K8sSecretConsumer::name),
    field("namespace", &core::k8s::K8sSecretConsumer::ns),
    field("volumes", &core::k8s::K8sSecretConsumer::volumes),
    field("envFromContainers", &core::k8s::K8sSecretConsumer::env_from_containers),
    field("keyRefs", &core::k8s::K8sSecretConsumer::key_refs),
    field("imagePullSecrets", &core::k8s::K8sSecretConsumer::image_pull_secrets));

// Has no field for a value; adding one would put secret values into every list response.
template <>
inline constexpr auto record<core::k8s::K8sSecretSummary> = record_def<core::k8s::K8sSecretSummary>(
    "K8sSecretSummary",
    field("name", &core::k8s::K8sSecretSummary::name),
    field("namespace", &core::k8s::K8sSecretSummary::ns),
    field("type", &core::k8s::K8sSecretSummary::type),
    field("keyCount", &core::k8s::K8sSecretSummary::key_count),
    field("keyNames", &core::k8s::K8sSecretSummary::key_names),
    field("labelKeys", &core::k8s::K8sSecretSummary::label_keys),
    field("annotationKeys", &core::k8s::K8sSecretSummary::annotation_keys),
    field("age", &core::k8s::K8sSecretSummary::age));

// The creation time is `createdAt` here but `creationTimestamp` in the details, though both are
// filled by the same helper.
template <>
inline constexpr auto record<core::k8s::K8sSecretMetadata> = record_def<core::k8s::K8sSecretMetadata>(
    "K8sSecretMetadata",
    field("name", &core::k8s::K8sSecretMetadata::name),
    field("namespace", &core::k8s::K8sSecretMetadata::ns),
    field("type", &core::k8s::K8sSecretMetadata::type),
    field("labelKeys", &core::k8s::K8sSecretMetadata::label_keys),
    field("annotationKeys", &core::k8s::K8sSecretMetadata::annotation_keys),
    field("keyNames", &core::k8s::K8sSecretMetadata::key_names),
    field("keyCount", &core::k8s::K8sSecretMetadata::key_count),
    field("createdAt", &core::k8s::K8sSecretMetadata::created_at));

// The one secret record whose JSON carries values, under `data`.
template <>
inline constexpr auto record<core::k8s::K8sSecretDetail> = record_def<core::k8s::K8sSecretDetail>(
    "K8sSecretDetail",
    field("name", &core::k8s::K8sSecretDetail::name),
    field("namespace", &core::k8s::K8sSecretDetail::ns),
    field("labels", &core::k8s::K8sSecretDetail::labels),
    field("annotations", &core::k8s::K8sSecretDetail::annotations),
    field("type", &core::k8s::K8sSecretDetail::type),
    field("data", &core::k8s::K8sSecretDetail::data),
    field("binaryKeys", &core::k8s::K8sSecretDetail::binary_keys),
    field("uid", &core::k8s::K8sSecretDetail::uid),
    field("resourceVersion", &core::k8s::K8sSecretDetail::resource_version),
    field("creationTimestamp", &core::k8s::K8sSecretDetail::creation_timestamp),
    field("consumers", &core::k8s::K8sSecretDetail::consumers));

template <>
inline constexpr auto record<core::k8s::K8sServiceAccountSummary> = record_def<core::k8s::K8sServiceAccountSummary>(
    "K8sServiceAccountSummary",
    field("name", &core::k8s::K8sServiceAccountSummary::name),
    field("namespace", &core::k8s::K8sServiceAccountSummary::ns),
    field("secrets", &core::k8s::K8sServiceAccountSummary::secrets),
    field("imagePullSecrets", &core::k8s::K8sServiceAccountSummary::image_pull_secrets),
    field("annotations", &core::k8s::K8sServiceAccountSummary::annotations),
    field("age", &core::k8s::K8sServiceAccountSummary::age));

}  // namespace tidewharf::json

// One list serves two uses: the extern declarations below and the instantiations in config.cpp. A
// new record belongs here so that both stay in step. The list responses are entries of their own,
// since each K8sListResponse of a summary is a separate type.
#define TIDEWHARF_CORE_K8S_CONFIG_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sConfigMapSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sSecretSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sServiceAccountSummary>) \
  X(tidewharf::core::k8s::K8sKeyRef) \
  X(tidewharf::core::k8s::K8sConfigMapSummary) \
  X(tidewharf::core::k8s::K8sConfigConsumer) \
  X(tidewharf::core::k8s::K8sConfigMapDetail) \
  X(tidewharf::core::k8s::K8sSecretConsumer) \
  X(tidewharf::core::k8s::K8sSecretSummary) \
  X(tidewharf::core::k8s::K8sSecretMetadata) \
  X(tidewharf::core::k8s::K8sSecretDetail) \
  X(tidewharf::core::k8s::K8sServiceAccountSummary)
// Has to follow the specializations above, because a template must be specialized before its first
// use.
TIDEWHARF_CORE_K8S_CONFIG_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// (namespace, config map name) -> the pods that use it, by namespace, then name.
using ConfigMapConsumerIndex = std::map<std::pair<std::string, std::string>, std::vector<K8sConfigConsumer>>;
using SecretConsumerIndex = std::map<std::pair<std::string, std::string>, std::vector<K8sSecretConsumer>>;

// Reads the one object only; users of the config map are not part of the row.
K8sConfigMapSummary summarize_config_map(const Field& config_map);
// The detail; `consumers` from the index (none when the pod listing failed).
K8sConfigMapDetail config_map_detail_from_k8s(const Field& config_map, const std::optional<ConfigMapConsumerIndex>& index);
// Walks all pods once, so a caller with many config maps builds the index one time and looks each
// up in it.
ConfigMapConsumerIndex find_config_map_consumers(const std::vector<nlohmann::json>& pods);
// Returns nullopt without an index or when the object lacks a name or namespace, and an empty list
// when no pod is found.
std::optional<std::vector<K8sConfigConsumer>> lookup_config_map_consumers(const Field& config_map,
                                                                         const std::optional<ConfigMapConsumerIndex>& index);

// For lists: carries the age. summarize_secret carries the creation time instead.
K8sSecretSummary summarize_secret_row(const Field& secret);
K8sSecretMetadata summarize_secret(const Field& secret);
// The pods of the list that use the secret `secret_name`.
std::vector<K8sSecretConsumer> find_secret_consumers(const std::vector<nlohmann::json>& pods, std::string_view secret_name);
// The index over every secret the pods mention, including names for which no Secret may exist.
SecretConsumerIndex index_secret_consumers(const std::vector<nlohmann::json>& pods);
// Same outcomes as lookup_config_map_consumers: nullopt for unknown, empty for unused.
std::optional<std::vector<K8sSecretConsumer>> lookup_secret_consumers(const Field& secret,
                                                                     const std::optional<SecretConsumerIndex>& index);

// The Secret's data as bytes, by key; a value that is not base64 fails as
// the client's decode error (naming the key, never the value).
std::map<std::string, std::string> secret_data_bytes(const Field& secret);
// The detail of a Secret read from the cluster, its consumers already
// looked up. The values decoded here reach the record only.
K8sSecretDetail secret_detail_from_k8s(const Field& secret, std::optional<std::vector<K8sSecretConsumer>> consumers);
// The compact JSON text of the detail.
std::string serialize_secret_detail_json(const K8sSecretDetail& detail);

// Entries of the account's secret lists that carry no name are left out; the others keep their
// order.
K8sServiceAccountSummary summarize_service_account(const Field& account);

}  // namespace tidewharf::core::k8s
