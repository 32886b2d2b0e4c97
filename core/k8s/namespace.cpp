/*
 * Turns a namespace object into its row, with the status "Unknown" where no phase text can be
 * read, and supplies the name check and the refusal text that go with deleting protected
 * namespaces.
 */
#include "core/k8s/namespace.hpp"

#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_NAMESPACE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

K8sNamespaceSummary summarize_namespace(const Field& n) {
  return {name_of(n), n["status"]["phase"].str_or("Unknown"), sorted_string_pairs(n["metadata"]["labels"].string_map()),
          object_age(n)};
}

bool is_protected_namespace(std::string_view name) {
  for (std::string_view p : PROTECTED_NAMESPACES) {
    if (p == name) return true;
  }
  return false;
}

std::string protected_namespace_message(std::string_view name) {
  return "Namespace " + std::string(name) + " is protected and cannot be deleted";
}

}  // namespace tidewharf::core::k8s
