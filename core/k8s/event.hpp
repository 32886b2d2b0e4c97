#pragma once

// Rows that several Kubernetes records embed: conditions, the controller of
// an object, and the event rows of details, the overview and the event list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::k8s {

struct K8sCondition {
  std::string condition_type;
  std::string status;
  std::optional<std::string> reason;
  std::optional<std::string> message;
  std::optional<std::string> last_transition;
};

struct K8sOwnerRef {
  std::string api_version;
  std::string kind;
  std::string name;
};

struct K8sEventSummary {
  std::optional<std::string> reason;
  std::optional<std::string> message;
  std::optional<std::string> event_type;
  std::string involved_object;
  std::optional<std::string> involved_kind;
  std::optional<std::string> ns;
  std::optional<std::string> api_version;
  std::optional<std::string> first_timestamp;
  std::optional<std::string> last_timestamp;
  std::optional<std::int32_t> count;
};

// The event list's row: no apiVersion, and "" where the embedded row has null.
struct K8sObjectEvent {
  std::optional<std::string> reason;
  std::optional<std::string> message;
  std::optional<std::string> event_type;
  std::string involved_object;
  std::string involved_kind;
  std::string ns;
  std::optional<std::string> first_timestamp;
  std::optional<std::string> last_timestamp;
  std::optional<std::int32_t> count;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sCondition> = record_def<core::k8s::K8sCondition>(
    "K8sCondition",
    field("conditionType", &core::k8s::K8sCondition::condition_type),
    field("status", &core::k8s::K8sCondition::status),
    field("reason", &core::k8s::K8sCondition::reason),
    field("message", &core::k8s::K8sCondition::message),
    field("lastTransition", &core::k8s::K8sCondition::last_transition));

template <>
inline constexpr auto record<core::k8s::K8sOwnerRef> = record_def<core::k8s::K8sOwnerRef>(
    "K8sOwnerRef",
    field("apiVersion", &core::k8s::K8sOwnerRef::api_version),
    field("kind", &core::k8s::K8sOwnerRef::kind),
    field("name", &core::k8s::K8sOwnerRef::name));

template <>
inline constexpr auto record<core::k8s::K8sEventSummary> = record_def<core::k8s::K8sEventSummary>(
    "K8sEventSummary",
    field("reason", &core::k8s::K8sEventSummary::reason),
    field("message", &core::k8s::K8sEventSummary::message),
    field("eventType", &core::k8s::K8sEventSummary::event_type),
    field("involvedObject", &core::k8s::K8sEventSummary::involved_object),
    field("involvedKind", &core::k8s::K8sEventSummary::involved_kind),
    field("namespace", &core::k8s::K8sEventSummary::ns),
    field("apiVersion", &core::k8s::K8sEventSummary::api_version),
    field("firstTimestamp", &core::k8s::K8sEventSummary::first_timestamp),
    field("lastTimestamp", &core::k8s::K8sEventSummary::last_timestamp),
    field("count", &core::k8s::K8sEventSummary::count));

template <>
inline constexpr auto record<core::k8s::K8sObjectEvent> = record_def<core::k8s::K8sObjectEvent>(
    "K8sObjectEvent",
    field("reason", &core::k8s::K8sObjectEvent::reason),
    field("message", &core::k8s::K8sObjectEvent::message),
    field("eventType", &core::k8s::K8sObjectEvent::event_type),
    field("involvedObject", &core::k8s::K8sObjectEvent::involved_object),
    field("involvedKind", &core::k8s::K8sObjectEvent::involved_kind),
    field("namespace", &core::k8s::K8sObjectEvent::ns),
    field("firstTimestamp", &core::k8s::K8sObjectEvent::first_timestamp),
    field("lastTimestamp", &core::k8s::K8sObjectEvent::last_timestamp),
    field("count", &core::k8s::K8sObjectEvent::count));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_EVENT_RECORDS(X) \
  X(tidewharf::core::k8s::K8sCondition) \
  X(tidewharf::core::k8s::K8sOwnerRef) \
  X(tidewharf::core::k8s::K8sEventSummary) \
  X(tidewharf::core::k8s::K8sObjectEvent)
TIDEWHARF_CORE_K8S_EVENT_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// The embedded event row of an Event.
K8sEventSummary summarize_embedded_event(const Field& event);
// The event list's row of an Event.
K8sObjectEvent summarize_event(const Field& event);

// One row per entry of a `status.conditions` list, in the cluster's order.
std::vector<K8sCondition> collect_conditions(const Field& conditions);
// The same, sorted by type (stable), as the deployment and job details show them.
std::vector<K8sCondition> collect_sorted_conditions(const Field& conditions);

// The first owner reference whose `controller` flag is true.
std::optional<K8sOwnerRef> controller_owner_ref(const Field& owner_references);

// "{kind}/{name}" of an owner reference.
std::string owner_text(const Field& owner_reference);

}  // namespace tidewharf::core::k8s
