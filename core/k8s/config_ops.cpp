// Config maps, secrets and service accounts. Secret values never leave the
// row builders.

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"

namespace tidewharf::core::k8s {

Op<K8sListResponse<K8sConfigMapSummary>> list_k8s_config_maps(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sConfigMapSummary>(std::move(client), kinds::config_maps, namespace_scope(ns),
                                                       summarize_config_map);
}

Op<K8sConfigMapDetail> get_k8s_config_map(KubeClient client, std::string ns, std::string name) {
  nlohmann::json config_map = co_await get_or_fail(client, kinds::config_maps, ns, name);
  // The consumers are extra: a failed pod list (a refusal too) leaves them
  // unknown, and the detail is still answered.
  std::optional<ConfigMapConsumerIndex> index;
  try {
    ListParams every_pod;
    nlohmann::json pods = co_await api::list_objects(client, kinds::pods, ns, std::move(every_pod));
    index = find_config_map_consumers(list_items(std::move(pods)));
  } catch (const api::KubeError&) {
    index.reset();
  }
  co_return config_map_detail_from_k8s(Field(config_map), index);
}

Op<K8sListResponse<K8sSecretSummary>> list_k8s_secrets(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sSecretSummary>(std::move(client), kinds::secrets, namespace_scope(ns),
                                                    summarize_secret_row);
}

Op<K8sSecretMetadata> get_k8s_secret(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::secrets, std::move(ns), std::move(name), summarize_secret);
}

Op<K8sListResponse<K8sServiceAccountSummary>> list_k8s_service_accounts(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sServiceAccountSummary>(std::move(client), kinds::service_accounts,
                                                            namespace_scope(ns), summarize_service_account);
}

Op<K8sServiceAccountSummary> get_k8s_service_account(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::service_accounts, std::move(ns), std::move(name),
                               summarize_service_account);
}

}  // namespace tidewharf::core::k8s
