#pragma once

// Deployment records and their builders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/k8s/event.hpp"
#include "core/k8s/object.hpp"
#include "core/k8s/pod.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sDeploymentSummary {
  std::string name;
  std::string ns;
  std::string ready;
  std::int32_t up_to_date = 0;
  std::int32_t available = 0;
  std::string age;
  std::string strategy;
  bool paused = false;
  StringMap selector;
  std::vector<K8sContainerPort> container_ports;
};

struct K8sContainerResourceSpec {
  std::string name;
  std::string image;
  std::optional<K8sContainerResources> resources;
};

struct K8sDeploymentDetail {
  std::string name;
  std::string ns;
  std::string ready;
  std::int32_t up_to_date = 0;
  std::int32_t available = 0;
  bool paused = false;
  std::string age;
  std::string strategy;
  StringMap selector;
  std::vector<K8sContainerPort> container_ports;
  std::vector<K8sContainerResourceSpec> container_images;
  std::vector<K8sCondition> conditions;
  std::vector<K8sPodSummary> pods;
  std::vector<K8sEventSummary> events;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sDeploymentSummary> = record_def<core::k8s::K8sDeploymentSummary>(
    "K8sDeploymentSummary",
    field("name", &core::k8s::K8sDeploymentSummary::name),
    field("namespace", &core::k8s::K8sDeploymentSummary::ns),
    field("ready", &core::k8s::K8sDeploymentSummary::ready),
    field("upToDate", &core::k8s::K8sDeploymentSummary::up_to_date),
    field("available", &core::k8s::K8sDeploymentSummary::available),
    field("age", &core::k8s::K8sDeploymentSummary::age),
    field("strategy", &core::k8s::K8sDeploymentSummary::strategy),
    field("paused", &core::k8s::K8sDeploymentSummary::paused),
    field("selector", &core::k8s::K8sDeploymentSummary::selector),
    field("containerPorts", &core::k8s::K8sDeploymentSummary::container_ports));

template <>
inline constexpr auto record<core::k8s::K8sContainerResourceSpec> = record_def<core::k8s::K8sContainerResourceSpec>(
    "K8sContainerResourceSpec",
    field("name", &core::k8s::K8sContainerResourceSpec::name),
    field("image", &core::k8s::K8sContainerResourceSpec::image),
    field("resources", &core::k8s::K8sContainerResourceSpec::resources));

template <>
inline constexpr auto record<core::k8s::K8sDeploymentDetail> = record_def<core::k8s::K8sDeploymentDetail>(
    "K8sDeploymentDetail",
    field("name", &core::k8s::K8sDeploymentDetail::name),
    field("namespace", &core::k8s::K8sDeploymentDetail::ns),
    field("ready", &core::k8s::K8sDeploymentDetail::ready),
    field("upToDate", &core::k8s::K8sDeploymentDetail::up_to_date),
    field("available", &core::k8s::K8sDeploymentDetail::available),
    field("paused", &core::k8s::K8sDeploymentDetail::paused),
    field("age", &core::k8s::K8sDeploymentDetail::age),
    field("strategy", &core::k8s::K8sDeploymentDetail::strategy),
    field("selector", &core::k8s::K8sDeploymentDetail::selector),
    field("containerPorts", &core::k8s::K8sDeploymentDetail::container_ports),
    field("containerImages", &core::k8s::K8sDeploymentDetail::container_images),
    field("conditions", &core::k8s::K8sDeploymentDetail::conditions),
    field("pods", &core::k8s::K8sDeploymentDetail::pods),
    field("events", &core::k8s::K8sDeploymentDetail::events));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_DEPLOYMENT_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sDeploymentSummary>) \
  X(tidewharf::core::k8s::K8sDeploymentSummary) \
  X(tidewharf::core::k8s::K8sContainerResourceSpec) \
  X(tidewharf::core::k8s::K8sDeploymentDetail)
TIDEWHARF_CORE_K8S_DEPLOYMENT_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

K8sDeploymentSummary summarize_deployment(const Field& deployment);
std::vector<K8sCondition> collect_deployment_conditions(const Field& deployment);
std::vector<K8sContainerResourceSpec> collect_container_resources(const Field& deployment);
// The detail with the pods and events the operation listed for it.
K8sDeploymentDetail deployment_detail_from_k8s(const Field& deployment, const std::vector<Field>& pods,
                                               const std::vector<Field>& events);

// "{ready}/{desired}" from status.readyReplicas and spec.replicas.
std::string ready_of_replicas(const Field& workload);

// The annotation "deployment.kubernetes.io/revision" as a decimal integer
// (one optional sign, digits only, within 64 bits); none otherwise.
std::optional<std::int64_t> deployment_revision_annotation(const Field& annotations);
bool is_owned_by_deployment(const Field& metadata, std::string_view deployment_name);

}  // namespace tidewharf::core::k8s
