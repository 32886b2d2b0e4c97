/*
 * Defines the shapes in which a node leaves the backend and the tables that tie their members to
 * JSON keys. A node object comes in as a Field, a builder fills one of the structs, and the
 * matching json::record specialisation sets the keys and their order in the output. The macro near
 * the end lists the records once for both the extern declarations here and the instantiations in
 * node.cpp. A new member therefore needs the struct, its builder and its record changed together.
 */
#pragma once

// Node records, their builders, the node field selectors and the drain filter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/client.hpp"
#include "core/k8s/event.hpp"
#include "core/k8s/object.hpp"
#include "core/k8s/pod.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

// One line of the node list. summarize_node fills it by position, so members cannot be reordered
// here alone. Absent text becomes "", while a missing internal address stays null.
struct K8sNodeSummary {
  std::string name;
  std::string status;
  // Sorted by bytes; may hold an empty name when a label consists of the bare role prefix.
  std::vector<std::string> roles;
  std::string version;
  std::string os;
  std::string architecture;
  // Reads "Unknown" when the node has no creation time.
  std::string age;
  std::optional<std::string> internal_ip;
  bool unschedulable = false;
};

// All four members are strings filled by position, so a changed order would mix up the values
// without a compile error.
struct NodeSystemInfo {
  std::string os_image;
  std::string kernel_version;
  std::string container_runtime;
  std::string kubelet_version;
};

struct K8sNodeCondition {
  std::string condition_type;
  std::string status;
  // Optional, so that an absent reason is written as null and stays distinct from an empty one.
  std::optional<std::string> reason;
  std::optional<std::string> message;
  std::optional<std::string> last_transition_time;
};

// Several entries may share a type, for example two Hostname addresses, so the type is no unique
// key.
struct K8sNodeAddress {
  std::string address_type;
  std::string address;
};

// Carries key, value and effect; other members of the API's taint, such as timeAdded, are not
// taken over.
struct K8sTaint {
  std::string key;
  std::optional<std::string> value;
  std::string effect;
};

// Unlike the row, this is filled member by member, so the order of members here is free; the order
// in the JSON comes from the record below.
struct K8sNodeDetail {
  std::string name;
  // Written as an array of pairs sorted by key, [["a","1"],["b","2"]], whereas capacity and
  // allocatable are written as JSON objects.
  std::vector<StringPair> labels;
  std::vector<StringPair> annotations;
  std::string status;
  std::vector<std::string> roles;
  std::vector<K8sNodeCondition> conditions;
  std::vector<K8sNodeAddress> addresses;
  // Quantities stay in the API's own text, such as "3800m", and are not converted to numbers.
  StringMap capacity;
  StringMap allocatable;
  NodeSystemInfo system_info;
  // Rewritten with a numeric offset: a time ending in Z comes out ending in +00:00. Null when the
  // node has none.
  std::optional<std::string> creation_timestamp;
  // Ordered by namespace, then by name.
  std::vector<K8sPodSummary> pods;
  std::vector<K8sEventSummary> events;
  // Ordered by key; taints with the same key keep the API's order.
  std::vector<K8sTaint> taints;
  bool unschedulable = false;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// The keys are what readers of the JSON depend on, so renaming a C++ member must leave them alone.
// Here version holds the kubelet version and os the OS image.
template <>
inline constexpr auto record<core::k8s::K8sNodeSummary> = record_def<core::k8s::K8sNodeSummary>(
    "K8sNodeSummary",
    field("name", &core::k8s::K8sNodeSummary::name),
    field("status", &core::k8s::K8sNodeSummary::status),
    field("roles", &core::k8s::K8sNodeSummary::roles),
    field("version", &core::k8s::K8sNodeSummary::version),
    field("os", &core::k8s::K8sNodeSummary::os),
    field("architecture", &core::k8s::K8sNodeSummary::architecture),
    field("age", &core::k8s::K8sNodeSummary::age),
    field("internalIp", &core::k8s::K8sNodeSummary::internal_ip),
    field("unschedulable", &core::k8s::K8sNodeSummary::unschedulable));

// The key containerRuntime drops the Version suffix that the API uses, while kubeletVersion and
// kernelVersion keep it.
template <>
inline constexpr auto record<core::k8s::NodeSystemInfo> = record_def<core::k8s::NodeSystemInfo>(
    "NodeSystemInfo",
    field("osImage", &core::k8s::NodeSystemInfo::os_image),
    field("kernelVersion", &core::k8s::NodeSystemInfo::kernel_version),
    field("containerRuntime", &core::k8s::NodeSystemInfo::container_runtime),
    field("kubeletVersion", &core::k8s::NodeSystemInfo::kubelet_version));

// Kubernetes calls this member type; the JSON here says conditionType, just as the address record
// below says addressType.
template <>
inline constexpr auto record<core::k8s::K8sNodeCondition> = record_def<core::k8s::K8sNodeCondition>(
    "K8sNodeCondition",
    field("conditionType", &core::k8s::K8sNodeCondition::condition_type),
    field("status", &core::k8s::K8sNodeCondition::status),
    field("reason", &core::k8s::K8sNodeCondition::reason),
    field("message", &core::k8s::K8sNodeCondition::message),
    field("lastTransitionTime", &core::k8s::K8sNodeCondition::last_transition_time));

template <>
inline constexpr auto record<core::k8s::K8sNodeAddress> = record_def<core::k8s::K8sNodeAddress>(
    "K8sNodeAddress",
    field("addressType", &core::k8s::K8sNodeAddress::address_type),
    field("address", &core::k8s::K8sNodeAddress::address));

template <>
inline constexpr auto record<core::k8s::K8sTaint> = record_def<core::k8s::K8sTaint>(
    "K8sTaint",
    field("key", &core::k8s::K8sTaint::key),
    field("value", &core::k8s::K8sTaint::value),
    field("effect", &core::k8s::K8sTaint::effect));

// Nested structs are written through their own records above. The tests cut the text at the pods
// and taints keys, so moving fields here affects them too.
template <>
inline constexpr auto record<core::k8s::K8sNodeDetail> = record_def<core::k8s::K8sNodeDetail>(
    "K8sNodeDetail",
    field("name", &core::k8s::K8sNodeDetail::name),
    field("labels", &core::k8s::K8sNodeDetail::labels),
    field("annotations", &core::k8s::K8sNodeDetail::annotations),
    field("status", &core::k8s::K8sNodeDetail::status),
    field("roles", &core::k8s::K8sNodeDetail::roles),
    field("conditions", &core::k8s::K8sNodeDetail::conditions),
    field("addresses", &core::k8s::K8sNodeDetail::addresses),
    field("capacity", &core::k8s::K8sNodeDetail::capacity),
    field("allocatable", &core::k8s::K8sNodeDetail::allocatable),
    field("systemInfo", &core::k8s::K8sNodeDetail::system_info),
    field("creationTimestamp", &core::k8s::K8sNodeDetail::creation_timestamp),
    field("pods", &core::k8s::K8sNodeDetail::pods),
    field("events", &core::k8s::K8sNodeDetail::events),
    field("taints", &core::k8s::K8sNodeDetail::taints),
    field("unschedulable", &core::k8s::K8sNodeDetail::unschedulable));

}  // namespace tidewharf::json

// Names are fully qualified because the list is expanded outside any namespace. The list response
// around K8sNodeSummary is a type of its own and so needs its own entry.
#define TIDEWHARF_CORE_K8S_NODE_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sNodeSummary>) \
  X(tidewharf::core::k8s::K8sNodeSummary) \
  X(tidewharf::core::k8s::NodeSystemInfo) \
  X(tidewharf::core::k8s::K8sNodeCondition) \
  X(tidewharf::core::k8s::K8sNodeAddress) \
  X(tidewharf::core::k8s::K8sTaint) \
  X(tidewharf::core::k8s::K8sNodeDetail)
// Has to follow the specialisations above: a template must be specialised before anything would
// instantiate it.
TIDEWHARF_CORE_K8S_NODE_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

K8sNodeSummary summarize_node(const Field& node);
// "Ready", "NotReady" or "Unknown", from the first condition of type Ready.
std::string node_ready_status(const Field& node);
// Roles come from the label keys; the label values play no part.
std::vector<std::string> node_roles_from_labels(const Field& node);
// The first InternalIP in the API's order, or nullopt if the node lists none.
std::optional<std::string> node_internal_ip(const Field& node);

// The detail, with the node's pods and events as the operation listed them
// (none when that listing failed).
K8sNodeDetail node_detail_from_k8s(const Field& node, const std::optional<std::vector<Field>>& pods,
                                   const std::optional<std::vector<Field>>& events);

// Newest first: by lastTimestamp, then firstTimestamp, a row without the
// compared time after every row with it.
void sort_node_events(std::vector<K8sEventSummary>& events);

// "spec.nodeName={}"
ListParams node_pods_field_selector(std::string_view node_name);
// "involvedObject.name={},involvedObject.kind=Node"
ListParams node_events_field_selector(std::string_view node_name);

// The options of a node drain; the filter reads only ignore_daemonsets.
struct DrainOptions {
  // Off by default, so DaemonSet pods count as keeping the node busy unless the caller says
  // otherwise.
  bool ignore_daemonsets = false;
  bool delete_emptydir_data = false;
  bool force = false;
  // nullopt means that no period was given, which is not the same as 0 seconds.
  std::optional<std::int64_t> grace_period_seconds;
};

// "{namespace}/{name}" of every pod that still keeps the node busy: mirror
// pods never do, DaemonSet pods not when they are ignored.
std::vector<std::string> drain_pod_filter(std::vector<nlohmann::json> pods, const DrainOptions& options);

}  // namespace tidewharf::core::k8s
