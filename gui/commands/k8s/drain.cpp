/*
 * Empties a Kubernetes node for the drain command. The grace period is checked first, then the
 * node is cordoned, its pods are listed once and drain_decision sorts each into skip, evict or
 * refuse as the loop reaches it. After that the node is listed again and again until
 * drain_pod_filter leaves nothing or the deadline passes. The cordon has to come before the
 * listing, or the scheduler could place new pods that the single eviction pass would miss.
 */
#include "gui/commands/k8s/drain.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>
#include <vector>

#include "core/error/command_error.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/object.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/changes.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/records.hpp"

namespace tidewharf::gui::commands::k8s {
namespace asio = boost::asio;
namespace api = core::k8s::api;
using core::error::CommandError;
using core::k8s::Field;

namespace {

// Marks the API's copy of a static pod that the kubelet runs from its own files. Evicting the copy
// would not stop the pod, so the key's presence alone decides and its value is not read.
constexpr std::string_view kMirrorAnnotation = "kubernetes.io/config.mirror";

CommandError drain_refusal(std::string message) {
  return CommandError(CommandError::Kind::Other, std::move(message));
}

bool pod_owned_by_daemon_set(const Field& pod) {
  for (const Field& owner : pod["metadata"]["ownerReferences"].items()) {
    // The kind is compared exactly, and one matching owner among several is enough.
    if (owner["kind"].str_or() == "DaemonSet") return true;
  }
  return false;
}

bool pod_has_empty_dir(const Field& pod) {
  for (const Field& volume : pod["spec"]["volumes"].items()) {
    // Presence counts, not content: the usual "emptyDir": {} has no members and still matches.
    if (volume["emptyDir"]) return true;
  }
  return false;
}

asio::awaitable<std::vector<nlohmann::json>> drain_node_pods(const state::KubeClient& client,
                                                             const std::string& node) {
  core::k8s::ListParams selector = core::k8s::node_pods_field_selector(node);
  // No namespace is given, so the list spans all of them; the field selector makes the server
  // return just this node's pods.
  nlohmann::json list = co_await run_client_request(
      api::list_objects(client, core::k8s::kinds::pods, std::nullopt, std::move(selector)));
  co_return core::k8s::list_items(std::move(list));
}

std::string drain_remaining_text(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

}  // namespace

DrainDecision drain_decision(const nlohmann::json& pod_json,
                             const core::k8s::DrainOptions& options) {
  const Field pod(pod_json);
  const Field metadata = pod["metadata"];
  const std::string ns = metadata["namespace"].str_or();
  const std::string name = metadata["name"].str_or();
  const std::string who = ns + "/" + name;
  const Field annotations = metadata["annotations"];
  if (annotations && annotations.get()->is_object() &&
      annotations.get()->contains(kMirrorAnnotation)) {
    return {DrainStep::Skip, ""};
  }
  // Tested before the missing name or namespace, so a DaemonSet pod lacking either can still be
  // refused.
  if (pod_owned_by_daemon_set(pod)) {
    if (options.ignore_daemonsets) return {DrainStep::Skip, ""};
    return {DrainStep::Refuse, "Cannot drain DaemonSet pod " + who + " without ignoreDaemonsets"};
  }
  if (ns.empty() || name.empty()) return {DrainStep::Skip, ""};
  // force lifts this refusal alone; an unmanaged pod with an emptyDir volume still needs
  // delete_emptydir_data.
  if (!options.force && metadata["ownerReferences"].size() == 0) {
    return {DrainStep::Refuse, "Cannot drain unmanaged pod " + who + " without force"};
  }
  if (!options.delete_emptydir_data && pod_has_empty_dir(pod)) {
    return {DrainStep::Refuse,
            "Cannot drain pod " + who + " with emptyDir volumes without deleteEmptydirData"};
  }
  // Placed after the refusals, so a pod already terminating can still stop the drain, for example
  // an unmanaged one without force.
  if (metadata["deletionTimestamp"]) return {DrainStep::Skip, ""};
  return {DrainStep::Evict, ""};
}

std::optional<std::uint32_t> drain_grace_period(const core::k8s::DrainOptions& options) {
  if (!options.grace_period_seconds) return std::nullopt;
  const std::int64_t seconds = *options.grace_period_seconds;
  if (seconds < 0) throw drain_refusal("gracePeriodSeconds must be greater than or equal to 0");
  // Compared in 64 bits before the cast: 4294967296 would otherwise wrap to a grace period of 0.
  if (seconds > std::numeric_limits<std::uint32_t>::max()) {
    throw drain_refusal("gracePeriodSeconds must be less than or equal to 4294967295");
  }
  return static_cast<std::uint32_t>(seconds);
}

asio::awaitable<void> drain_node(state::KubeClient client, std::string name,
                                 core::k8s::DrainOptions options, DrainTimings timings) {
  // Runs ahead of the cordon so that a bad value leaves the node untouched.
  const std::optional<std::uint32_t> grace = drain_grace_period(options);
  nlohmann::json cordon = build_unschedulable_patch(true);
  co_await send_patch(client, core::k8s::kinds::nodes, std::nullopt, name, api::PatchKind::Merge,
                      std::move(cordon), true);

  const std::vector<nlohmann::json> pods = co_await drain_node_pods(client, name);
  for (const auto& pod : pods) {
    const DrainDecision decision = drain_decision(pod, options);
    // Decided pod by pod, not for the whole list up front, so a refusal on the third pod comes
    // after the first two were evicted.
    if (decision.step == DrainStep::Refuse) throw drain_refusal(decision.refusal);
    if (decision.step == DrainStep::Skip) continue;
    const Field metadata = Field(pod)["metadata"];
    std::string pod_ns = metadata["namespace"].str_or();
    std::string pod_name = metadata["name"].str_or();
    co_await run_client_request(
        api::evict_pod(client, std::move(pod_ns), std::move(pod_name), grace));
  }

  // The clock starts once the last eviction was accepted, so a long pass does not eat into the
  // waiting time. The steady clock ignores changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + timings.deadline;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // Looks before testing the deadline: a node already empty returns without a pause, and one
    // found empty late still counts as drained.
    std::vector<nlohmann::json> now_on_node = co_await drain_node_pods(client, name);
    std::vector<std::string> remaining = core::k8s::drain_pod_filter(std::move(now_on_node), options);
    if (remaining.empty()) co_return;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw drain_refusal("Timed out waiting for node " + name +
                          " to drain; remaining pods: " + drain_remaining_text(remaining));
    }
    timer.expires_after(timings.pause);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

namespace k8s_commands {

boost::asio::awaitable<std::string> k8s_drain_node(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto options = required_arg<core::k8s::DrainOptions>(inv.args(), inv.name(), "options");
  // The grace period is judged inside drain_node, so an unknown cluster is reported ahead of a bad
  // grace period.
  auto client = co_await frame_client(ctx, id);
  co_await drain_node(std::move(client), std::move(name), std::move(options));
  co_return kNullAnswer;
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
