/*
 * Turns one field-selected list request into embedded event rows. The three identifying values
 * become the selector, list_or_fail fetches the matching items, and each item goes through
 * summarize_embedded_event.
 */
#include "core/k8s/event_ops.hpp"

#include "core/k8s/client.hpp"
#include "core/k8s/kube_ops.hpp"

namespace tidewharf::core::k8s {

boost::asio::awaitable<std::vector<K8sEventSummary>> list_k8s_resource_events(api::KubeClient client, std::string ns,
                                                                              std::string name, std::string kind,
                                                                              std::string uid) {
  ListParams params = by_field_selector(
      field_selector({{"involvedObject.name", name}, {"involvedObject.kind", kind}, {"involvedObject.uid", uid}}));
  // The scope is set even when `ns` is an empty string; this function never passes nullopt.
  std::optional<std::string> scope = std::move(ns);
  std::vector<nlohmann::json> items = co_await list_or_fail(std::move(client), kinds::events, std::move(scope), std::move(params));
  std::vector<K8sEventSummary> rows;
  rows.reserve(items.size());
  for (const auto& item : items) rows.push_back(summarize_embedded_event(Field(item)));
  co_return rows;
}

}  // namespace tidewharf::core::k8s
