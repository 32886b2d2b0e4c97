/*
 * Turns a command's arguments into one change on a cluster and waits for its outcome. The merge
 * patch and delete commands get a client from frame_client, pass it to send_patch or send_delete,
 * and return the null text once that finishes. Those two wrap a file-local coroutine in
 * run_client_request, which makes the call and checks the shape of the reply. A restart goes
 * through run_core_op instead, so its failures take another path. No state is shared between
 * calls.
 */
#include "gui/commands/k8s/change_frame.hpp"

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/restart.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s {
namespace asio = boost::asio;
namespace api = core::k8s::api;

// `name_key` lets a command whose name sits under another key, such as "podName", share this
// reader.
NamespacedTarget read_namespaced_target(Invocation& inv, const char* name_key) {
  NamespacedTarget target;
  target.cluster_id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  target.ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  target.name = required_arg<std::string>(inv.args(), inv.name(), name_key);
  return target;
}

// The doubled braces matter: nlohmann reads a list of string-and-value pairs as an object, while
// {"replicas", 3} alone would become an array. For 3 the result is {"spec":{"replicas":3}}; sent
// as a merge patch, it leaves the other fields of spec alone.
nlohmann::json build_replicas_patch(std::int32_t replicas) {
  return {{"spec", {{"replicas", replicas}}}};
}
nlohmann::json build_suspend_patch(bool suspend) { return {{"spec", {{"suspend", suspend}}}}; }
nlohmann::json build_unschedulable_patch(bool unschedulable) {
  return {{"spec", {{"unschedulable", unschedulable}}}};
}

namespace {

// Parameters are taken by value so that the coroutine owns them while it is suspended; a reference
// to a caller's temporary could dangle.
asio::awaitable<void> patched_object(state::KubeClient client, api::ResourceType type,
                                     std::optional<std::string> ns, std::string name,
                                     api::PatchKind kind, std::string body,
                                     api::PatchOptions options) {
  nlohmann::json updated =
      co_await api::patch_object(std::move(client), std::move(type), std::move(ns), std::move(name),
                                 kind, std::move(body), std::move(options));
  // Thrown inside the coroutine, so a malformed reply reaches run_client_request the same way as a
  // failed call.
  if (!updated.is_object()) throw api::KubeError::decode("the updated object is not an object");
}

asio::awaitable<void> deleted_object(state::KubeClient client, api::ResourceType type,
                                     std::optional<std::string> ns, std::string name,
                                     api::DeleteOptions options) {
  nlohmann::json answer = co_await api::delete_object(
      std::move(client), std::move(type), std::move(ns), std::move(name), std::move(options));
  // Only the JSON kind is checked, so an array, a string or null is refused.
  if (!answer.is_object()) throw api::KubeError::decode("the delete answer is not an object");
}

}  // namespace

asio::awaitable<void> send_patch(state::KubeClient client, api::ResourceType type,
                                 std::optional<std::string> ns, std::string name,
                                 api::PatchKind kind, nlohmann::json patch, bool field_manager) {
  api::PatchOptions options;
  if (field_manager) options.field_manager = std::string(core::k8s::FIELD_MANAGER);
  std::string body = patch.dump();
  // The call to patched_object only creates a suspended coroutine; nothing is sent until it is
  // awaited.
  co_await run_client_request(patched_object(std::move(client), std::move(type), std::move(ns),
                                             std::move(name), kind, std::move(body),
                                             std::move(options)));
}

asio::awaitable<void> send_delete(state::KubeClient client, api::ResourceType type,
                                  std::optional<std::string> ns, std::string name,
                                  api::DeleteOptions options) {
  co_await run_client_request(deleted_object(std::move(client), std::move(type), std::move(ns),
                                             std::move(name), std::move(options)));
}

asio::awaitable<std::string> merge_patch_command(const CommandContext& ctx, std::string cluster_id,
                                                 api::ResourceType type,
                                                 std::optional<std::string> ns, std::string name,
                                                 nlohmann::json patch) {
  // `ctx` is held by reference, so it must outlive the returned awaitable. If no client can be
  // had, the exception ends the command before anything is sent.
  auto client = co_await frame_client(ctx, cluster_id);
  co_await send_patch(std::move(client), std::move(type), std::move(ns), std::move(name),
                      api::PatchKind::Merge, std::move(patch), true);
  co_return kNullAnswer;
}

asio::awaitable<std::string> delete_command(const CommandContext& ctx, std::string cluster_id,
                                            api::ResourceType type, std::optional<std::string> ns,
                                            std::string name, api::DeleteOptions options) {
  auto client = co_await frame_client(ctx, cluster_id);
  co_await send_delete(std::move(client), std::move(type), std::move(ns), std::move(name),
                       std::move(options));
  co_return kNullAnswer;
}

asio::awaitable<std::string> restart_workload_command(const CommandContext& ctx, Invocation& inv,
                                                      std::string plural) {
  // Read before the first suspension, so the target owns its texts and `inv` is not used
  // afterwards.
  auto target = read_namespaced_target(inv);
  auto client = co_await frame_client(ctx, target.cluster_id);
  co_await run_core_op(core::k8s::restart_k8s_workload(
      std::move(client), std::move(plural), std::move(target.ns), std::move(target.name)));
  co_return kNullAnswer;
}

}  // namespace tidewharf::gui::commands::k8s
