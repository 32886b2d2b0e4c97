#pragma once

// Emptying a node: cordon it, evict its pods one at a time, then wait until
// none that has to go is left. Nothing is undone on a failure: the node
// stays cordoned and the pods evicted stay evicted.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/k8s/node.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::commands::k8s {

struct DrainTimings {
  // How long after the eviction pass the node may still hold pods, and the
  // pause between two looks.
  std::chrono::milliseconds deadline{60000};
  std::chrono::milliseconds pause{1000};
};

enum class DrainStep { Skip, Evict, Refuse };

struct DrainDecision {
  DrainStep step = DrainStep::Skip;
  std::string refusal;  // the Other message when refused
};

// What the eviction pass does with one pod, the tests in their order: a
// mirror pod is skipped; a DaemonSet's pod skipped or refused; a pod
// without name or namespace skipped; an unmanaged pod without force and a
// pod with emptyDir data without leave refused; a terminating pod skipped;
// any other evicted.
DrainDecision drain_decision(const nlohmann::json& pod, const core::k8s::DrainOptions& options);

// The grace period sent with every eviction; Other before anything is sent
// when it is below 0 or does not fit the 32 bits the server takes.
std::optional<std::uint32_t> drain_grace_period(const core::k8s::DrainOptions& options);

// The whole drain of the node `name`. The failures are the command's:
// Other for a refusal, the grace period and the time-out, KubeClientError
// for a request.
boost::asio::awaitable<void> drain_node(state::KubeClient client, std::string name,
                                        core::k8s::DrainOptions options, DrainTimings timings = {});

}  // namespace tidewharf::gui::commands::k8s
