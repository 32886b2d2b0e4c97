#pragma once

// The Kubernetes changes the desktop program makes through a core
// operation: a deployment's rollback and container image, an autoscaler's
// replica bounds and a Job's re-run. Each throws CoreApiError: a rejected
// argument as invalid_param, a missing revision or template as not_found,
// a failure of the client as other with its text.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "core/k8s/api/kube_client.hpp"

namespace tidewharf::core::k8s {

// The pod template of the deployment's ReplicaSet carrying the revision,
// merged back into the deployment (no field manager). The ReplicaSets of
// the namespace are listed once; the first one owned by the deployment with
// that revision is used.
boost::asio::awaitable<void> rollback_k8s_deployment(api::KubeClient client, std::string ns,
                                                     std::string name, std::int64_t revision);

// One container's image by a strategic merge patch (no field manager); the
// container name and image trimmed, blank ones refused before anything is
// sent.
boost::asio::awaitable<void> update_k8s_deployment_container_image(api::KubeClient client,
                                                                   std::string ns, std::string name,
                                                                   std::string container_name,
                                                                   std::string image);

// The autoscaler's bounds by a merge patch (no field manager), checked
// before anything is sent.
boost::asio::awaitable<void> update_k8s_hpa_replicas(api::KubeClient client, std::string ns,
                                                     std::string name, std::int32_t min_replicas,
                                                     std::int32_t max_replicas);

// A fresh Job made from the Job `name` (build_rerun_job at the current
// time), created in `ns`; the created Job's name.
boost::asio::awaitable<std::string> rerun_k8s_job(api::KubeClient client, std::string ns,
                                                  std::string name);

}  // namespace tidewharf::core::k8s
