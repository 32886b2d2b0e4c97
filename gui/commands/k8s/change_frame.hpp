#pragma once

// What the commands that change a cluster share beside the frame
// (frame.hpp): the {clusterId, namespace, name} they address, and the one
// patch or delete a command sends itself, whose failure is answered as
// KubeClientError.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/k8s/api/request_path.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::commands::k8s {

// "clusterId", "namespace" and the name under `name_key`, read in that
// order; the texts as given.
struct NamespacedTarget {
  std::string cluster_id;
  std::string ns;
  std::string name;
};
NamespacedTarget read_namespaced_target(Invocation& inv, const char* name_key = "name");

// The answer of a command that answers nothing.
inline constexpr const char* kNullAnswer = "null";

// {"spec":{"replicas":n}}, the count unchanged (the server judges it).
nlohmann::json build_replicas_patch(std::int32_t replicas);
// {"spec":{"suspend":flag}} and {"spec":{"unschedulable":flag}}.
nlohmann::json build_suspend_patch(bool suspend);
nlohmann::json build_unschedulable_patch(bool unschedulable);

// One patch, its answer read and dropped. With `field_manager` the
// program's own ("tidewharf"); a failure is KubeClientError.
boost::asio::awaitable<void> send_patch(state::KubeClient client, core::k8s::api::ResourceType type,
                                        std::optional<std::string> ns, std::string name,
                                        core::k8s::api::PatchKind kind, nlohmann::json patch,
                                        bool field_manager);

// One delete with only the options set; the deleted object and a Status
// are both success. A failure is KubeClientError.
boost::asio::awaitable<void> send_delete(state::KubeClient client,
                                         core::k8s::api::ResourceType type,
                                         std::optional<std::string> ns, std::string name,
                                         core::k8s::api::DeleteOptions options = {});

// The commands' shapes over those: a merge patch under the field manager,
// a delete, and the rollout restart of a workload ("deployments",
// "statefulsets", "daemonsets") by the core operation (its failure Other).
// Each answers null.
boost::asio::awaitable<std::string> merge_patch_command(const CommandContext& ctx,
                                                        std::string cluster_id,
                                                        core::k8s::api::ResourceType type,
                                                        std::optional<std::string> ns,
                                                        std::string name, nlohmann::json patch);
boost::asio::awaitable<std::string> delete_command(const CommandContext& ctx,
                                                   std::string cluster_id,
                                                   core::k8s::api::ResourceType type,
                                                   std::optional<std::string> ns, std::string name,
                                                   core::k8s::api::DeleteOptions options = {});
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> restart_workload_command(const CommandContext& ctx,
                                                             Invocation& inv, std::string plural);

}  // namespace tidewharf::gui::commands::k8s
