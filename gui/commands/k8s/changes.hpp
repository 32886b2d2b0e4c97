#pragma once

// The Kubernetes commands that change a cluster: patches, deletes, the
// drain, job runs, the rollback, secret and config map edits, and the
// access check. Each runs in the command frame (frame.hpp); defined one
// file per resource kind beside the views of that kind.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

using Change = boost::asio::awaitable<std::string>;

// {clusterId, namespace, name, replicas}: a merge patch under the field
// manager; KubeClientError.
Change k8s_scale_deployment(const CommandContext& ctx, Invocation& inv);
Change k8s_pause_deployment(const CommandContext& ctx, Invocation& inv);
Change k8s_resume_deployment(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}: the restart annotation; Other.
Change k8s_restart_deployment(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, containerName, image}: Command or Other.
Change k8s_update_deployment_container_image(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, revision}: Command, NotFound or Other.
Change k8s_rollback_deployment(const CommandContext& ctx, Invocation& inv);

Change k8s_scale_stateful_set(const CommandContext& ctx, Invocation& inv);
Change k8s_restart_stateful_set(const CommandContext& ctx, Invocation& inv);
Change k8s_restart_daemon_set(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace, name}: deleted in the background.
Change k8s_delete_job(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}: the new Job's name; Other or Command.
Change k8s_rerun_job(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, suspend}
Change k8s_suspend_cron_job(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}: the created Job's name and namespace.
Change k8s_trigger_cron_job(const CommandContext& ctx, Invocation& inv);

Change k8s_delete_config_map(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, data, expectedResourceVersion}: the new version.
Change k8s_update_config_map_data(const CommandContext& ctx, Invocation& inv);

// {clusterId, namespace, name}: K8sSecretDetail with the values as text.
Change k8s_get_secret(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, data, expectedResourceVersion}: the new version.
Change k8s_update_secret_data(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, key}: the value in base64.
Change k8s_download_secret_value(const CommandContext& ctx, Invocation& inv);
Change k8s_delete_secret(const CommandContext& ctx, Invocation& inv);

// {clusterId, name}
Change k8s_cordon_node(const CommandContext& ctx, Invocation& inv);
Change k8s_uncordon_node(const CommandContext& ctx, Invocation& inv);
// {clusterId, name, options}
Change k8s_drain_node(const CommandContext& ctx, Invocation& inv);

// {clusterId, name}
Change k8s_create_namespace(const CommandContext& ctx, Invocation& inv);
// {clusterId, name}: a protected name is refused before the cluster is looked up.
Change k8s_delete_namespace(const CommandContext& ctx, Invocation& inv);

Change k8s_delete_pvc(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, podName, force?}
Change k8s_delete_pod(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name, minReplicas, maxReplicas}: Command or Other.
Change k8s_update_hpa_replicas(const CommandContext& ctx, Invocation& inv);

// {clusterId, request}: K8sCanIResult.
Change k8s_can_i(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
