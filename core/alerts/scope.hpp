#pragma once

// Whether an alert rule's scope admits a container: by an engine event
// (its actor's id and compose project label) or by a sampled container.

#include <map>
#include <string>

#include "core/engine/events.hpp"
#include "ipc_types/alerts.hpp"

namespace tidewharf::core::alerts {

inline constexpr const char* kComposeProjectLabel = "com.docker.compose.project";

// Exact comparisons: no case folding, no trimming, no prefixes.
bool alert_rule_scope_matches(const ipc::AlertRuleRecord& rule, const engine::EngineEventMessage& event);

// `projects`: container id to compose project of the host's containers.
bool scope_matches_container(const ipc::AlertRuleRecord& rule, const std::string& container_id,
                             const std::map<std::string, std::string>& projects);

}  // namespace tidewharf::core::alerts
