#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ipc_types/shapes.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// k8s_list_clusters takes no parameters.
struct ListK8sClustersParams {};

// One cluster, by the id k8s_list_clusters gives.
struct K8sClusterOnlyParams {
  std::string cluster_id;
  friend bool operator==(const K8sClusterOnlyParams&, const K8sClusterOnlyParams&) = default;
};
struct ListK8sNamespacesParams {
  std::string cluster_id;
  friend bool operator==(const ListK8sNamespacesParams&, const ListK8sNamespacesParams&) = default;
};
struct K8sApiResourceListParams {
  std::string cluster_id;
  friend bool operator==(const K8sApiResourceListParams&, const K8sApiResourceListParams&) = default;
};

// A cluster-scoped object.
struct K8sClusterNameParams {
  std::string cluster_id;
  std::string name;
  friend bool operator==(const K8sClusterNameParams&, const K8sClusterNameParams&) = default;
};

struct K8sNamespaceOnlyParams {
  std::string cluster_id;
  std::string ns;
  friend bool operator==(const K8sNamespaceOnlyParams&, const K8sNamespaceOnlyParams&) = default;
};

struct K8sOverviewParams {
  std::string cluster_id;
  std::optional<std::string> ns;
  friend bool operator==(const K8sOverviewParams&, const K8sOverviewParams&) = default;
};

// A namespaced object.
struct K8sNameParams {
  std::string cluster_id;
  std::string ns;
  std::string name;
  friend bool operator==(const K8sNameParams&, const K8sNameParams&) = default;
};

struct K8sEventsParams {
  std::string cluster_id;
  std::optional<std::string> ns;
  std::optional<std::string> event_type;
  std::optional<std::string> involved_kind;
  friend bool operator==(const K8sEventsParams&, const K8sEventsParams&) = default;
};

// None stays none here; the pod-log operation gives it its meaning. The
// five optional members are left out of the written object when none.
struct K8sFetchPodLogsParams {
  std::string cluster_id;
  std::string ns;
  std::string pod_name;
  std::optional<std::string> container;
  std::optional<bool> previous;
  std::optional<std::uint32_t> tail_lines;
  std::optional<std::string> since_time;
  std::optional<bool> timestamps;
  friend bool operator==(const K8sFetchPodLogsParams&, const K8sFetchPodLogsParams&) = default;
};

struct K8sResourceListParams {
  std::string cluster_id;
  std::string api_resource;
  std::optional<std::string> ns;
  friend bool operator==(const K8sResourceListParams&, const K8sResourceListParams&) = default;
};

struct K8sResourceYamlParams {
  std::string cluster_id;
  std::string api_resource;
  std::optional<std::string> ns;
  std::string name;
  friend bool operator==(const K8sResourceYamlParams&, const K8sResourceYamlParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListK8sClustersParams> = record_def<ipc::ListK8sClustersParams>("ListK8sClustersParams");

template <>
inline constexpr auto record<ipc::K8sClusterOnlyParams> =
    ipc::cluster_id_shape<ipc::K8sClusterOnlyParams>("K8sClusterOnlyParams");
template <>
inline constexpr auto record<ipc::ListK8sNamespacesParams> =
    ipc::cluster_id_shape<ipc::ListK8sNamespacesParams>("ListK8sNamespacesParams");
template <>
inline constexpr auto record<ipc::K8sApiResourceListParams> =
    ipc::cluster_id_shape<ipc::K8sApiResourceListParams>("K8sApiResourceListParams");

template <>
inline constexpr auto record<ipc::K8sClusterNameParams> = record_def<ipc::K8sClusterNameParams>(
    "K8sClusterNameParams", field("clusterId", &ipc::K8sClusterNameParams::cluster_id),
    field("name", &ipc::K8sClusterNameParams::name));

template <>
inline constexpr auto record<ipc::K8sNamespaceOnlyParams> = record_def<ipc::K8sNamespaceOnlyParams>(
    "K8sNamespaceOnlyParams", field("clusterId", &ipc::K8sNamespaceOnlyParams::cluster_id),
    field("namespace", &ipc::K8sNamespaceOnlyParams::ns));

template <>
inline constexpr auto record<ipc::K8sOverviewParams> = record_def<ipc::K8sOverviewParams>(
    "K8sOverviewParams", field("clusterId", &ipc::K8sOverviewParams::cluster_id),
    field("namespace", &ipc::K8sOverviewParams::ns).defaulted().skip_if_empty());

template <>
inline constexpr auto record<ipc::K8sNameParams> = record_def<ipc::K8sNameParams>(
    "K8sNameParams", field("clusterId", &ipc::K8sNameParams::cluster_id),
    field("namespace", &ipc::K8sNameParams::ns), field("name", &ipc::K8sNameParams::name));

template <>
inline constexpr auto record<ipc::K8sEventsParams> = record_def<ipc::K8sEventsParams>(
    "K8sEventsParams", field("clusterId", &ipc::K8sEventsParams::cluster_id),
    field("namespace", &ipc::K8sEventsParams::ns).defaulted().skip_if_empty(),
    field("eventType", &ipc::K8sEventsParams::event_type).defaulted().skip_if_empty(),
    field("involvedKind", &ipc::K8sEventsParams::involved_kind).defaulted().skip_if_empty());

template <>
inline constexpr auto record<ipc::K8sFetchPodLogsParams> = record_def<ipc::K8sFetchPodLogsParams>(
    "K8sFetchPodLogsParams", field("clusterId", &ipc::K8sFetchPodLogsParams::cluster_id),
    field("namespace", &ipc::K8sFetchPodLogsParams::ns), field("podName", &ipc::K8sFetchPodLogsParams::pod_name),
    field("container", &ipc::K8sFetchPodLogsParams::container).defaulted().skip_if_empty(),
    field("previous", &ipc::K8sFetchPodLogsParams::previous).defaulted().skip_if_empty(),
    field("tailLines", &ipc::K8sFetchPodLogsParams::tail_lines).defaulted().skip_if_empty(),
    field("sinceTime", &ipc::K8sFetchPodLogsParams::since_time).defaulted().skip_if_empty(),
    field("timestamps", &ipc::K8sFetchPodLogsParams::timestamps).defaulted().skip_if_empty());

template <>
inline constexpr auto record<ipc::K8sResourceListParams> = record_def<ipc::K8sResourceListParams>(
    "K8sResourceListParams", field("clusterId", &ipc::K8sResourceListParams::cluster_id),
    field("apiResource", &ipc::K8sResourceListParams::api_resource),
    field("namespace", &ipc::K8sResourceListParams::ns).defaulted().skip_if_empty());

// namespace may be left off an array although name follows it.
template <>
inline constexpr auto record<ipc::K8sResourceYamlParams> = record_def<ipc::K8sResourceYamlParams>(
    "K8sResourceYamlParams", field("clusterId", &ipc::K8sResourceYamlParams::cluster_id),
    field("apiResource", &ipc::K8sResourceYamlParams::api_resource),
    field("namespace", &ipc::K8sResourceYamlParams::ns).defaulted().skip_if_empty(),
    field("name", &ipc::K8sResourceYamlParams::name));

// Compiled once, in k8s.cpp.
#define TIDEWHARF_IPC_TYPES_K8S_RECORDS(X) \
  X(ipc::ListK8sClustersParams) \
  X(ipc::K8sClusterOnlyParams) \
  X(ipc::ListK8sNamespacesParams) \
  X(ipc::K8sApiResourceListParams) \
  X(ipc::K8sClusterNameParams) \
  X(ipc::K8sNamespaceOnlyParams) \
  X(ipc::K8sOverviewParams) \
  X(ipc::K8sNameParams) \
  X(ipc::K8sEventsParams) \
  X(ipc::K8sFetchPodLogsParams) \
  X(ipc::K8sResourceListParams) \
  X(ipc::K8sResourceYamlParams)
TIDEWHARF_IPC_TYPES_K8S_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
