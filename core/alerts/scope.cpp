/*
 * Answers whether a rule's scope admits a container, once from an engine event and once from a
 * container id with a project map. Both switch on the scope and look for an exact match in the
 * rule's target ids, so an empty target list admits nothing unless the scope is AllContainers.
 */
#include "core/alerts/scope.hpp"

#include <algorithm>

namespace tidewharf::core::alerts {
namespace {

bool is_target(const ipc::AlertRuleRecord& rule, const std::string& value) {
  return std::find(rule.target_ids.begin(), rule.target_ids.end(), value) != rule.target_ids.end();
}

}  // namespace

bool alert_rule_scope_matches(const ipc::AlertRuleRecord& rule, const engine::EngineEventMessage& event) {
  switch (rule.scope) {
    case ipc::AlertScope::AllContainers: return true;
    case ipc::AlertScope::ComposeProject: {
      // An event without an actor or attributes can't name its project, so it matches no project
      // rule.
      if (!event.actor || !event.actor->attributes) return false;
      const auto found = event.actor->attributes->find(kComposeProjectLabel);
      return found != event.actor->attributes->end() && is_target(rule, found->second);
    }
    case ipc::AlertScope::ContainerIds: return event.actor && event.actor->id && is_target(rule, *event.actor->id);
  }
  return false;
}

bool scope_matches_container(const ipc::AlertRuleRecord& rule, const std::string& container_id,
                             const std::map<std::string, std::string>& projects) {
  switch (rule.scope) {
    case ipc::AlertScope::AllContainers: return true;
    case ipc::AlertScope::ContainerIds: return is_target(rule, container_id);
    case ipc::AlertScope::ComposeProject: {
      const auto found = projects.find(container_id);
      return found != projects.end() && is_target(rule, found->second);
    }
  }
  return false;
}

}  // namespace tidewharf::core::alerts
