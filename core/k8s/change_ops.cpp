#include "core/k8s/change_ops.hpp"

#include "core/k8s/autoscaling.hpp"
#include "core/k8s/deployment.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/restart.hpp"
#include "core/k8s/time.hpp"
#include "core/k8s/workload.hpp"

namespace tidewharf::core::k8s {
namespace asio = boost::asio;

namespace {

// One patch whose answer is read and dropped; its failure by the client
// error rule.
asio::awaitable<void> patch_or_fail(api::KubeClient client, api::ResourceType type, std::string ns,
                                    std::string name, api::PatchKind kind, nlohmann::json patch) {
  std::string body = patch.dump();
  try {
    nlohmann::json updated = co_await api::patch_object(
        std::move(client), std::move(type), std::move(ns), std::move(name), kind, std::move(body));
    if (!updated.is_object()) throw api::KubeError::decode("the updated object is not an object");
  } catch (const api::KubeError& e) {
    throw client_error(e);
  }
}

}  // namespace

asio::awaitable<void> rollback_k8s_deployment(api::KubeClient client, std::string ns,
                                              std::string name, std::int64_t revision) {
  if (revision <= 0) throw error::CoreApiError::invalid_param("revision must be greater than zero");
  std::vector<nlohmann::json> sets = co_await list_or_fail(client, kinds::replica_sets, ns);
  const nlohmann::json* chosen = nullptr;
  for (const auto& set : sets) {
    const Field metadata = Field(set)["metadata"];
    if (!is_owned_by_deployment(metadata, name)) continue;
    if (deployment_revision_annotation(metadata["annotations"]) != revision) continue;
    chosen = &set;
    break;
  }
  if (!chosen) {
    throw error::CoreApiError::not_found("Deployment " + name + " revision " +
                                         std::to_string(revision) + " not found in namespace " +
                                         ns);
  }
  const Field pod_template = Field(*chosen)["spec"]["template"];
  if (!pod_template) {
    throw error::CoreApiError::not_found(
        "ReplicaSet " + Field(*chosen)["metadata"]["name"].str_or() + " has no pod template");
  }
  nlohmann::json patch = build_rollback_patch(*pod_template.get());
  co_await patch_or_fail(std::move(client), kinds::deployments, std::move(ns), std::move(name),
                         api::PatchKind::Merge, std::move(patch));
}

asio::awaitable<void> update_k8s_deployment_container_image(api::KubeClient client, std::string ns,
                                                            std::string name,
                                                            std::string container_name,
                                                            std::string image) {
  nlohmann::json patch = build_container_image_patch(container_name, image);
  co_await patch_or_fail(std::move(client), kinds::deployments, std::move(ns), std::move(name),
                         api::PatchKind::Strategic, std::move(patch));
}

asio::awaitable<void> update_k8s_hpa_replicas(api::KubeClient client, std::string ns,
                                              std::string name, std::int32_t min_replicas,
                                              std::int32_t max_replicas) {
  nlohmann::json patch = build_hpa_replicas_patch(min_replicas, max_replicas);
  co_await patch_or_fail(std::move(client), kinds::hpas, std::move(ns), std::move(name),
                         api::PatchKind::Merge, std::move(patch));
}

asio::awaitable<std::string> rerun_k8s_job(api::KubeClient client, std::string ns,
                                           std::string name) {
  nlohmann::json source = co_await get_or_fail(client, kinds::jobs, ns, std::move(name));
  nlohmann::json job = build_rerun_job(source, now_utc());
  const std::string sent = Field(job)["metadata"]["name"].str_or();
  nlohmann::json created;
  try {
    created =
        co_await api::create_object(std::move(client), kinds::jobs, std::move(ns), std::move(job));
  } catch (const api::KubeError& e) {
    throw client_error(e);
  }
  co_return Field(created)["metadata"]["name"].str_or(sent);
}

}  // namespace tidewharf::core::k8s
