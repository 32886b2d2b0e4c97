/*
 * Holds the flat structures a Kubernetes pod object is reduced to, in a short form for lists and a
 * fuller one for describing a single pod. The builders at the end read the object through Field
 * and fill these structures, and the larger builders rely on the smaller per-part ones. The record
 * definitions in between tie each member to the name it has in JSON, so the C++ names can differ
 * from the written ones. Absent data does not fail a build: it becomes an empty optional, an empty
 * list or a fixed default such as "Unknown".
 */
#pragma once

// Pod and container records and their builders.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "core/k8s/event.hpp"
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sContainerStatus {
  std::string name;
  std::string image;
  bool ready = false;
  std::int32_t restart_count = 0;
  // One of the four words container_state_name returns. If the object carries several states at
  // once, running wins over waiting, and waiting over terminated.
  std::string state;
  // Empty for a running container, even when a waiting entry with a reason sits beside it.
  std::optional<std::string> state_detail;
};

struct K8sContainerPort {
  std::optional<std::string> name;
  // Narrower than the number in the object, so an out-of-range port wraps instead of failing:
  // 70000 becomes 70000 - 65536 = 4464.
  std::uint16_t container_port = 0;
  std::optional<std::string> protocol;
  std::optional<std::uint16_t> host_port;
};

// Quantities stay as the text in the object, such as "512Mi", and are not converted to numbers.
// Other resource names, for example nvidia.com/gpu, have no member here and are dropped.
struct K8sContainerResources {
  std::optional<std::string> cpu_request;
  std::optional<std::string> cpu_limit;
  std::optional<std::string> memory_request;
  std::optional<std::string> memory_limit;
};

// One row covers either a single env entry, which has a name, or one reference inside an envFrom
// entry, which has no name but may have a prefix.
struct K8sEnvSource {
  std::optional<std::string> name;
  std::string source_type;
  // Says where the value comes from, never the value itself: "db:user" for a secret key,
  // "app/limits.cpu" for a resource field with a container name, and just "literal" for a value
  // written in the pod.
  std::string source;
  std::optional<std::string> prefix;
  bool optional = false;
};

struct K8sContainerDetail {
  std::string name;
  std::string image;
  bool ready = false;
  std::int32_t restart_count = 0;
  std::string state;
  std::optional<std::string> state_detail;
  std::vector<K8sContainerPort> ports;
  // Counts env entries only. env_sources can be longer, because references from envFrom add rows
  // there without raising this number.
  std::int32_t env_count = 0;
  std::vector<K8sEnvSource> env_sources;
  // Mount paths as display text, with " (ro)" added to read-only ones, as in "/data (ro)".
  std::vector<std::string> mounts;
  std::optional<K8sContainerResources> resources;
};

struct K8sPodVolume {
  std::string name;
  // A short label such as "ConfigMap", "PVC" or "HostPath". A kind without a label of its own, nfs
  // for example, becomes "Other".
  std::string volume_type;
  std::optional<std::string> source;
};

struct K8sToleration {
  std::optional<std::string> key;
  // Called op because operator is a C++ keyword; the record definition restores the JSON name.
  std::optional<std::string> op;
  std::optional<std::string> value;
  std::optional<std::string> effect;
  std::optional<std::int64_t> toleration_seconds;
};

struct K8sPodSummary {
  std::string name;
  std::string ns;
  // The owner reference whose controller flag is true, which need not be the first in the list.
  std::optional<K8sOwnerRef> controlled_by;
  StringMap labels;
  // The pod's phase, or "Unknown" when the object has none.
  std::string status;
  // Text of the form ready/declared. The first number counts ready statuses and the second counts
  // containers in the spec, so one ready status out of three declared containers gives "1/3", and
  // a status without any spec gives "1/0".
  std::string ready;
  // Sum over the reported containers: 2 and 5 give 7.
  std::int32_t restarts = 0;
  std::string age;
  std::optional<std::string> ip;
  std::optional<std::string> node;
  // One row for each reported status, so a declared container that has no status yet is missing
  // here although it counts in ready.
  std::vector<K8sContainerStatus> containers;
};

struct K8sPodDetail {
  std::string name;
  std::string ns;
  std::optional<std::string> node;
  std::optional<K8sOwnerRef> controlled_by;
  std::string status;
  std::optional<std::string> ip;
  std::optional<std::string> qos_class;
  // Taken from serviceAccountName, which wins over the older serviceAccount key when both are set.
  std::optional<std::string> service_account;
  StringMap labels;
  StringMap annotations;
  StringMap node_selector;
  std::vector<K8sToleration> tolerations;
  // Follows the spec rather than the statuses, unlike the list in K8sPodSummary, so a container
  // that has not reported yet still has a row.
  std::vector<K8sContainerDetail> containers;
  std::vector<K8sCondition> conditions;
  std::vector<K8sPodVolume> volumes;
  std::vector<K8sEventSummary> events;
  std::optional<std::string> created_at;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// The strings are the JSON names that readers of the output depend on. Renaming a C++ member is
// harmless, while changing a string or the order of the fields changes the text the tests compare.
template <>
inline constexpr auto record<core::k8s::K8sContainerStatus> = record_def<core::k8s::K8sContainerStatus>(
    "K8sContainerStatus",
    field("name", &core::k8s::K8sContainerStatus::name),
    field("image", &core::k8s::K8sContainerStatus::image),
    field("ready", &core::k8s::K8sContainerStatus::ready),
    field("restartCount", &core::k8s::K8sContainerStatus::restart_count),
    field("state", &core::k8s::K8sContainerStatus::state),
    field("stateDetail", &core::k8s::K8sContainerStatus::state_detail));

template <>
inline constexpr auto record<core::k8s::K8sContainerPort> = record_def<core::k8s::K8sContainerPort>(
    "K8sContainerPort",
    field("name", &core::k8s::K8sContainerPort::name),
    field("containerPort", &core::k8s::K8sContainerPort::container_port),
    field("protocol", &core::k8s::K8sContainerPort::protocol),
    field("hostPort", &core::k8s::K8sContainerPort::host_port));

template <>
inline constexpr auto record<core::k8s::K8sContainerResources> = record_def<core::k8s::K8sContainerResources>(
    "K8sContainerResources",
    field("cpuRequest", &core::k8s::K8sContainerResources::cpu_request),
    field("cpuLimit", &core::k8s::K8sContainerResources::cpu_limit),
    field("memoryRequest", &core::k8s::K8sContainerResources::memory_request),
    field("memoryLimit", &core::k8s::K8sContainerResources::memory_limit));

template <>
inline constexpr auto record<core::k8s::K8sEnvSource> = record_def<core::k8s::K8sEnvSource>(
    "K8sEnvSource",
    field("name", &core::k8s::K8sEnvSource::name),
    field("sourceType", &core::k8s::K8sEnvSource::source_type),
    field("source", &core::k8s::K8sEnvSource::source),
    field("prefix", &core::k8s::K8sEnvSource::prefix),
    field("optional", &core::k8s::K8sEnvSource::optional));

template <>
inline constexpr auto record<core::k8s::K8sContainerDetail> = record_def<core::k8s::K8sContainerDetail>(
    "K8sContainerDetail",
    field("name", &core::k8s::K8sContainerDetail::name),
    field("image", &core::k8s::K8sContainerDetail::image),
    field("ready", &core::k8s::K8sContainerDetail::ready),
    field("restartCount", &core::k8s::K8sContainerDetail::restart_count),
    field("state", &core::k8s::K8sContainerDetail::state),
    field("stateDetail", &core::k8s::K8sContainerDetail::state_detail),
    field("ports", &core::k8s::K8sContainerDetail::ports),
    field("envCount", &core::k8s::K8sContainerDetail::env_count),
    field("envSources", &core::k8s::K8sContainerDetail::env_sources),
    field("mounts", &core::k8s::K8sContainerDetail::mounts),
    field("resources", &core::k8s::K8sContainerDetail::resources));

template <>
inline constexpr auto record<core::k8s::K8sPodVolume> = record_def<core::k8s::K8sPodVolume>(
    "K8sPodVolume",
    field("name", &core::k8s::K8sPodVolume::name),
    field("volumeType", &core::k8s::K8sPodVolume::volume_type),
    field("source", &core::k8s::K8sPodVolume::source));

template <>
inline constexpr auto record<core::k8s::K8sToleration> = record_def<core::k8s::K8sToleration>(
    "K8sToleration",
    field("key", &core::k8s::K8sToleration::key),
    field("operator", &core::k8s::K8sToleration::op),
    field("value", &core::k8s::K8sToleration::value),
    field("effect", &core::k8s::K8sToleration::effect),
    field("tolerationSeconds", &core::k8s::K8sToleration::toleration_seconds));

template <>
inline constexpr auto record<core::k8s::K8sPodSummary> = record_def<core::k8s::K8sPodSummary>(
    "K8sPodSummary",
    field("name", &core::k8s::K8sPodSummary::name),
    field("namespace", &core::k8s::K8sPodSummary::ns),
    field("controlledBy", &core::k8s::K8sPodSummary::controlled_by),
    field("labels", &core::k8s::K8sPodSummary::labels),
    field("status", &core::k8s::K8sPodSummary::status),
    field("ready", &core::k8s::K8sPodSummary::ready),
    field("restarts", &core::k8s::K8sPodSummary::restarts),
    field("age", &core::k8s::K8sPodSummary::age),
    field("ip", &core::k8s::K8sPodSummary::ip),
    field("node", &core::k8s::K8sPodSummary::node),
    field("containers", &core::k8s::K8sPodSummary::containers));

template <>
inline constexpr auto record<core::k8s::K8sPodDetail> = record_def<core::k8s::K8sPodDetail>(
    "K8sPodDetail",
    field("name", &core::k8s::K8sPodDetail::name),
    field("namespace", &core::k8s::K8sPodDetail::ns),
    field("node", &core::k8s::K8sPodDetail::node),
    field("controlledBy", &core::k8s::K8sPodDetail::controlled_by),
    field("status", &core::k8s::K8sPodDetail::status),
    field("ip", &core::k8s::K8sPodDetail::ip),
    field("qosClass", &core::k8s::K8sPodDetail::qos_class),
    field("serviceAccount", &core::k8s::K8sPodDetail::service_account),
    field("labels", &core::k8s::K8sPodDetail::labels),
    field("annotations", &core::k8s::K8sPodDetail::annotations),
    field("nodeSelector", &core::k8s::K8sPodDetail::node_selector),
    field("tolerations", &core::k8s::K8sPodDetail::tolerations),
    field("containers", &core::k8s::K8sPodDetail::containers),
    field("conditions", &core::k8s::K8sPodDetail::conditions),
    field("volumes", &core::k8s::K8sPodDetail::volumes),
    field("events", &core::k8s::K8sPodDetail::events),
    field("createdAt", &core::k8s::K8sPodDetail::created_at));

}  // namespace tidewharf::json

// Names each record type defined above, plus the list response that wraps pod summaries. A new
// record in this header needs an entry here to be handled like the others.
#define TIDEWHARF_CORE_K8S_POD_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sPodSummary>) \
  X(tidewharf::core::k8s::K8sContainerStatus) \
  X(tidewharf::core::k8s::K8sContainerPort) \
  X(tidewharf::core::k8s::K8sContainerResources) \
  X(tidewharf::core::k8s::K8sEnvSource) \
  X(tidewharf::core::k8s::K8sContainerDetail) \
  X(tidewharf::core::k8s::K8sPodVolume) \
  X(tidewharf::core::k8s::K8sToleration) \
  X(tidewharf::core::k8s::K8sPodSummary) \
  X(tidewharf::core::k8s::K8sPodDetail)
// Applies the extern form to the whole list. The other half of the pairing is
// TIDEWHARF_INSTANTIATE_RECORD, which pod_logs.cpp applies to its own list.
TIDEWHARF_CORE_K8S_POD_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// Accepts a pod without metadata, spec or status: the name and namespace become empty strings, and
// the status and age become "Unknown".
K8sPodSummary pod_summary_from_k8s(const Field& pod);

// The describe form of a pod with the events the operation listed for it.
K8sPodDetail pod_detail_from_k8s(const Field& pod, const std::vector<Field>& events);

K8sContainerStatus summarize_container_status(const Field& status);
// ("running" | "waiting" | "terminated" | "unknown", the reason that goes with it)
std::pair<std::string, std::optional<std::string>> container_state_name(const Field& state);
// Takes one container from the spec and the statuses of the pod. Without a status the container is
// not ready, has zero restarts and is in state "unknown".
K8sContainerDetail build_container_details(const Field& container, const std::vector<Field>& statuses);
// Ports are 32-bit in the object; their low 16 bits are kept.
K8sContainerPort summarize_container_port(const Field& port);
std::vector<K8sContainerPort> container_ports(const Field& container);
std::string describe_volume_mount(const Field& mount);
// An empty resources object still gives a value, with its four members unset.
std::optional<K8sContainerResources> container_resource_limits(const Field& container);
K8sEnvSource describe_env_sources(const Field& env);
K8sEnvSource fallback_env_source(std::string name, std::string source, std::optional<std::string> prefix);
// Returns the tolerations and the node selector together, both empty when the pod has no spec. An
// empty toleration object still yields a row.
std::pair<std::vector<K8sToleration>, StringMap> collect_pod_scheduling(const Field& spec);
K8sToleration summarize_toleration(const Field& toleration);
std::vector<K8sCondition> collect_pod_conditions(const Field& conditions);
// The source is the name, claim or path the volume points to, and stays empty for kinds such as
// emptyDir or for a secret without a name.
K8sPodVolume summarize_pod_volume(const Field& volume);

}  // namespace tidewharf::core::k8s
