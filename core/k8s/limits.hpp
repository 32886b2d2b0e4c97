/*
 * Defines the rows for resource quotas and limit ranges, their JSON records and the functions that
 * build them. limits.cpp fills the structs by position from a Field, and the record definitions
 * then name each member for JSON. A new member therefore has to be added to the struct, to its
 * record and to the builder's initializer in the same place.
 */
#pragma once

// Resource quota and limit range rows.

#include <string>
#include <vector>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sResourceValue {
  std::string resource;
  // Kept as the text the API gives, such as "500m", with no parsing or unit conversion.
  std::string value;
};

// summarize_resource_quota fills this by position. Swapping hard and used would still compile, as
// they share a type, and would silently exchange the values.
struct K8sResourceQuotaSummary {
  std::string name;
  // Named ns because namespace is a C++ keyword; the JSON key is still "namespace".
  std::string ns;
  std::vector<K8sResourceValue> hard;
  std::vector<K8sResourceValue> used;
  std::string age;
};

// Five members share one type and are filled by position, so their order must match the
// initializer in summarize_limit_range.
struct K8sLimitRangeItem {
  std::string limit_type;
  std::vector<K8sResourceValue> min;
  std::vector<K8sResourceValue> max;
  // Read from the API's "default", which is a C++ keyword, and written to JSON as "defaultLimit".
  std::vector<K8sResourceValue> default_limit;
  std::vector<K8sResourceValue> default_request;
  std::vector<K8sResourceValue> max_limit_request_ratio;
};

struct K8sLimitRangeSummary {
  std::string name;
  std::string ns;
  std::vector<K8sLimitRangeItem> limits;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sResourceValue> = record_def<core::k8s::K8sResourceValue>(
    "K8sResourceValue",
    field("resource", &core::k8s::K8sResourceValue::resource),
    field("value", &core::k8s::K8sResourceValue::value));

template <>
inline constexpr auto record<core::k8s::K8sResourceQuotaSummary> = record_def<core::k8s::K8sResourceQuotaSummary>(
    "K8sResourceQuotaSummary",
    field("name", &core::k8s::K8sResourceQuotaSummary::name),
    field("namespace", &core::k8s::K8sResourceQuotaSummary::ns),
    field("hard", &core::k8s::K8sResourceQuotaSummary::hard),
    field("used", &core::k8s::K8sResourceQuotaSummary::used),
    field("age", &core::k8s::K8sResourceQuotaSummary::age));

template <>
inline constexpr auto record<core::k8s::K8sLimitRangeItem> = record_def<core::k8s::K8sLimitRangeItem>(
    "K8sLimitRangeItem",
    field("limitType", &core::k8s::K8sLimitRangeItem::limit_type),
    field("min", &core::k8s::K8sLimitRangeItem::min),
    field("max", &core::k8s::K8sLimitRangeItem::max),
    field("defaultLimit", &core::k8s::K8sLimitRangeItem::default_limit),
    field("defaultRequest", &core::k8s::K8sLimitRangeItem::default_request),
    field("maxLimitRequestRatio", &core::k8s::K8sLimitRangeItem::max_limit_request_ratio));

template <>
inline constexpr auto record<core::k8s::K8sLimitRangeSummary> = record_def<core::k8s::K8sLimitRangeSummary>(
    "K8sLimitRangeSummary",
    field("name", &core::k8s::K8sLimitRangeSummary::name),
    field("namespace", &core::k8s::K8sLimitRangeSummary::ns),
    field("limits", &core::k8s::K8sLimitRangeSummary::limits),
    field("age", &core::k8s::K8sLimitRangeSummary::age));

}  // namespace tidewharf::json

// One list of types serves two expansions, the extern one below and the instantiating one in
// limits.cpp, so the two cannot drift apart. The list responses are named as well as the plain
// rows.
#define TIDEWHARF_CORE_K8S_LIMITS_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sLimitRangeSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sResourceQuotaSummary>) \
  X(tidewharf::core::k8s::K8sResourceValue) \
  X(tidewharf::core::k8s::K8sResourceQuotaSummary) \
  X(tidewharf::core::k8s::K8sLimitRangeItem) \
  X(tidewharf::core::k8s::K8sLimitRangeSummary)
TIDEWHARF_CORE_K8S_LIMITS_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// The entries of a resource map in byte order of the resource names.
std::vector<K8sResourceValue> resource_list(const Field& map);
K8sResourceQuotaSummary summarize_resource_quota(const Field& quota);
K8sLimitRangeSummary summarize_limit_range(const Field& limit_range);

}  // namespace tidewharf::core::k8s
