#pragma once

// The cluster overview: node rows, pod and deployment counts, the newest
// events and the CPU and memory use against the nodes' allocatable amounts.

#include <cstdint>
#include <optional>
#include <vector>
#include "core/k8s/event.hpp"
#include "core/k8s/node.hpp"
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "json/f32_codec.hpp"

namespace tidewharf::core::k8s {

struct ResourceCount {
  std::int32_t total = 0;
  std::int32_t running = 0;
  std::int32_t pending = 0;
  std::int32_t failed = 0;
};

// `percentage` is used / capacity * 100 in double precision, narrowed.
struct K8sResourceUsage {
  std::int64_t used = 0;
  std::int64_t capacity = 0;
  float percentage = 0;
};

struct K8sOverview {
  std::vector<K8sNodeSummary> nodes;
  ResourceCount pod_count;
  ResourceCount deployment_count;
  std::int32_t service_count = 0;
  std::int32_t namespace_count = 0;
  std::vector<K8sEventSummary> recent_events;
  std::optional<K8sResourceUsage> cpu_usage;
  std::optional<K8sResourceUsage> memory_usage;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::ResourceCount> = record_def<core::k8s::ResourceCount>(
    "ResourceCount",
    field("total", &core::k8s::ResourceCount::total),
    field("running", &core::k8s::ResourceCount::running),
    field("pending", &core::k8s::ResourceCount::pending),
    field("failed", &core::k8s::ResourceCount::failed));

template <>
inline constexpr auto record<core::k8s::K8sResourceUsage> = record_def<core::k8s::K8sResourceUsage>(
    "K8sResourceUsage",
    field("used", &core::k8s::K8sResourceUsage::used),
    field("capacity", &core::k8s::K8sResourceUsage::capacity),
    field("percentage", &core::k8s::K8sResourceUsage::percentage));

template <>
inline constexpr auto record<core::k8s::K8sOverview> = record_def<core::k8s::K8sOverview>(
    "K8sOverview",
    field("nodes", &core::k8s::K8sOverview::nodes),
    field("podCount", &core::k8s::K8sOverview::pod_count),
    field("deploymentCount", &core::k8s::K8sOverview::deployment_count),
    field("serviceCount", &core::k8s::K8sOverview::service_count),
    field("namespaceCount", &core::k8s::K8sOverview::namespace_count),
    field("recentEvents", &core::k8s::K8sOverview::recent_events),
    field("cpuUsage", &core::k8s::K8sOverview::cpu_usage),
    field("memoryUsage", &core::k8s::K8sOverview::memory_usage));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_OVERVIEW_RECORDS(X) \
  X(tidewharf::core::k8s::ResourceCount) \
  X(tidewharf::core::k8s::K8sResourceUsage) \
  X(tidewharf::core::k8s::K8sOverview)
TIDEWHARF_CORE_K8S_OVERVIEW_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

inline constexpr std::size_t OVERVIEW_EVENT_LIMIT = 20;

// Newest lastTimestamp first (rows without one last, ties kept), then the
// first twenty.
void sort_overview_events(std::vector<K8sEventSummary>& events);

ResourceCount count_pods(const std::vector<Field>& pods);
ResourceCount count_deployments(const std::vector<Field>& deployments);

// The overview from the operation's lists; `node_metrics` is none when the
// metrics request failed.
K8sOverview build_overview(const std::vector<Field>& nodes, const std::vector<Field>& pods,
                           const std::vector<Field>& deployments, std::size_t services, std::size_t namespaces,
                           const std::vector<Field>& events, const std::optional<std::vector<Field>>& node_metrics);

}  // namespace tidewharf::core::k8s
