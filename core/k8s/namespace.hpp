#pragma once

// Namespace rows.

#include <string>
#include <vector>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::k8s {

struct K8sNamespaceSummary {
  std::string name;
  std::string status;
  std::vector<StringPair> labels;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sNamespaceSummary> = record_def<core::k8s::K8sNamespaceSummary>(
    "K8sNamespaceSummary",
    field("name", &core::k8s::K8sNamespaceSummary::name),
    field("status", &core::k8s::K8sNamespaceSummary::status),
    field("labels", &core::k8s::K8sNamespaceSummary::labels),
    field("age", &core::k8s::K8sNamespaceSummary::age));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_NAMESPACE_RECORDS(X) \
  X(tidewharf::core::k8s::K8sNamespaceSummary)
TIDEWHARF_CORE_K8S_NAMESPACE_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

K8sNamespaceSummary summarize_namespace(const Field& ns);

}  // namespace tidewharf::core::k8s
