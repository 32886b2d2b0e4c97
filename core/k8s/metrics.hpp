#pragma once

// Kubernetes quantity texts as numbers (CPU in millicores, memory in bytes)
// and the pod usage rows of the metrics API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sContainerMetrics {
  std::string name;
  std::optional<std::string> cpu;
  std::optional<std::int64_t> cpu_millicores;
  std::optional<std::string> memory;
  std::optional<std::int64_t> memory_bytes;
};

struct K8sPodMetrics {
  std::string name;
  std::string ns;
  std::optional<std::string> timestamp;
  std::optional<std::string> window;
  std::int64_t cpu_millicores = 0;
  std::int64_t memory_bytes = 0;
  std::vector<K8sContainerMetrics> containers;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sContainerMetrics> = record_def<core::k8s::K8sContainerMetrics>(
    "K8sContainerMetrics",
    field("name", &core::k8s::K8sContainerMetrics::name),
    field("cpu", &core::k8s::K8sContainerMetrics::cpu),
    field("cpuMillicores", &core::k8s::K8sContainerMetrics::cpu_millicores),
    field("memory", &core::k8s::K8sContainerMetrics::memory),
    field("memoryBytes", &core::k8s::K8sContainerMetrics::memory_bytes));

template <>
inline constexpr auto record<core::k8s::K8sPodMetrics> = record_def<core::k8s::K8sPodMetrics>(
    "K8sPodMetrics",
    field("name", &core::k8s::K8sPodMetrics::name),
    field("namespace", &core::k8s::K8sPodMetrics::ns),
    field("timestamp", &core::k8s::K8sPodMetrics::timestamp),
    field("window", &core::k8s::K8sPodMetrics::window),
    field("cpuMillicores", &core::k8s::K8sPodMetrics::cpu_millicores),
    field("memoryBytes", &core::k8s::K8sPodMetrics::memory_bytes),
    field("containers", &core::k8s::K8sPodMetrics::containers));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_METRICS_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sPodMetrics>) \
  X(tidewharf::core::k8s::K8sContainerMetrics) \
  X(tidewharf::core::k8s::K8sPodMetrics)
TIDEWHARF_CORE_K8S_METRICS_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// "250m" -> 250, "0.5" -> 500, "1500u" -> 2; none when it does not parse.
std::optional<std::int64_t> parse_cpu_millicores(std::string_view text);
// "128Mi" -> 134217728, "1k" -> 1000; none when it does not parse or the
// product leaves the signed 64-bit range.
std::optional<std::int64_t> parse_memory_bytes(std::string_view text);

struct ApiResourceRef {
  std::string group, version, api_version, kind, plural;
};
ApiResourceRef pod_metrics_api_resource();

// Malformed members of a metrics object give their defaults: the metrics
// API's objects are read untyped.
K8sPodMetrics summarize_pod_metrics(const nlohmann::json& object);
std::optional<K8sContainerMetrics> read_container_usage(const nlohmann::json& entry);

}  // namespace tidewharf::core::k8s
