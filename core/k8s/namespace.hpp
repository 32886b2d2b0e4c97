#pragma once

// Namespace rows, and the namespaces that are never deleted.

#include <array>
#include <string>
#include <string_view>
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

// The namespaces the program refuses to delete, however it is asked.
inline constexpr std::array<std::string_view, 4> kProtectedNamespaces = {"default", "kube-system", "kube-public",
                                                                          "kube-node-lease"};
// Byte for byte: "kube-system " is not protected.
bool is_protected_namespace(std::string_view name);
// "Namespace <name> is protected and cannot be deleted".
std::string protected_namespace_message(std::string_view name);

}  // namespace tidewharf::core::k8s
