#pragma once

// The two compose documents an installed app runs from: the base document
// of a single-container template, and the override document that marks
// everything of the install as ours and carries its environment and
// network. Every value is written so that it reads back as a string.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/apps/canonical_config.hpp"

namespace tidewharf::core::apps {

// The one service "app" of a container template. `bind_variables` maps a
// binding's container path to the variable holding its host path;
// `port_overrides` maps "label:NAME" or "HOST:CONTAINER/PROTO" to a host
// port the user chose.
std::string synthesize_compose_yaml(const CanonicalConfig& config,
                                    const std::map<std::string, std::string>& bind_variables,
                                    const std::map<std::string, std::string>& port_overrides);

struct OverrideInputs {
  std::string app_id;
  std::string template_id;
  std::string template_source;
  std::string project_name;
  std::string network_mode;
  std::vector<std::string> services;
  std::set<std::string> volumes;
  std::map<std::string, std::string> environment;
  std::optional<std::string> external_network_name;
};

std::string generate_override_yaml(const OverrideInputs& inputs);

inline constexpr const char* kAppIdLabel = "com.tidewharf.app.id";
inline constexpr const char* kTemplateIdLabel = "com.tidewharf.template.id";
inline constexpr const char* kTemplateSourceLabel = "com.tidewharf.template.source";

}  // namespace tidewharf::core::apps
