#include "core/k8s/event.hpp"

#include "core/k8s/sort.hpp"
#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_EVENT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// The members both event rows fill alike.
struct EventTimes {
  std::optional<std::string> first, last;
  std::optional<std::int32_t> count;
  std::optional<std::string> ns;
};

EventTimes event_times(const Field& e) {
  EventTimes t;
  const auto event_time = timestamp_member(e["eventTime"]);
  t.first = timestamp_member(e["firstTimestamp"]);
  if (!t.first) t.first = event_time;
  t.last = timestamp_member(e["lastTimestamp"]);
  if (!t.last) t.last = timestamp_member(e["series"]["lastObservedTime"]);
  if (!t.last) t.last = event_time;
  t.count = e["count"].i32();
  if (!t.count) t.count = e["series"]["count"].i32();
  t.ns = e["involvedObject"]["namespace"].str();
  if (!t.ns) t.ns = e["metadata"]["namespace"].str();
  return t;
}

}  // namespace

K8sEventSummary summarize_embedded_event(const Field& e) {
  EventTimes t = event_times(e);
  const Field involved = e["involvedObject"];
  return K8sEventSummary{e["reason"].str(),         e["message"].str(),       e["type"].str(),
                         involved["name"].str_or(), involved["kind"].str(),   std::move(t.ns),
                         involved["apiVersion"].str(), std::move(t.first),   std::move(t.last),
                         t.count};
}

K8sObjectEvent summarize_event(const Field& e) {
  EventTimes t = event_times(e);
  const Field involved = e["involvedObject"];
  return K8sObjectEvent{e["reason"].str(),           e["message"].str(),    e["type"].str(),
                        involved["name"].str_or(),   involved["kind"].str_or(), t.ns.value_or(""),
                        std::move(t.first),          std::move(t.last),     t.count};
}

std::vector<K8sCondition> collect_conditions(const Field& conditions) {
  std::vector<K8sCondition> out;
  for (const Field& c : conditions.items()) {
    out.push_back(K8sCondition{c["type"].str_or(), c["status"].str_or(), c["reason"].str(), c["message"].str(),
                               timestamp_member(c["lastTransitionTime"])});
  }
  return out;
}

std::vector<K8sCondition> collect_sorted_conditions(const Field& conditions) {
  auto out = collect_conditions(conditions);
  stable_sort_by(out, [](const K8sCondition& c) -> const std::string& { return c.condition_type; });
  return out;
}

std::optional<K8sOwnerRef> controller_owner_ref(const Field& owner_references) {
  for (const Field& r : owner_references.items()) {
    if (r["controller"].bool_or(false)) {
      return K8sOwnerRef{r["apiVersion"].str_or(), r["kind"].str_or(), r["name"].str_or()};
    }
  }
  return std::nullopt;
}

std::string owner_text(const Field& r) { return r["kind"].str_or() + "/" + r["name"].str_or(); }

}  // namespace tidewharf::core::k8s
