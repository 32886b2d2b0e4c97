/*
 * Builds quota and limit range rows from API objects, with resource_list flattening every resource
 * map into name and value pairs.
 */
#include "core/k8s/limits.hpp"

#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_LIMITS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

std::vector<K8sResourceValue> resource_list(const Field& map) {
  std::vector<K8sResourceValue> out;
  for (const auto& [k, v] : map.string_map()) out.push_back({k, v});
  return out;
}

// Both lists come from the status, so the hard limits shown are those reported beside the usage,
// not the ones in the spec.
K8sResourceQuotaSummary summarize_resource_quota(const Field& q) {
  return {name_of(q), namespace_of(q), resource_list(q["status"]["hard"]), resource_list(q["status"]["used"]),
          object_age(q)};
}

K8sLimitRangeSummary summarize_limit_range(const Field& l) {
  std::vector<K8sLimitRangeItem> items;
  // Entries keep the order of the spec.
  for (const Field& i : l["spec"]["limits"].items()) {
    items.push_back({i["type"].str_or(), resource_list(i["min"]), resource_list(i["max"]), resource_list(i["default"]),
                     resource_list(i["defaultRequest"]), resource_list(i["maxLimitRequestRatio"])});
  }
  return {name_of(l), namespace_of(l), std::move(items), object_age(l)};
}

}  // namespace tidewharf::core::k8s
