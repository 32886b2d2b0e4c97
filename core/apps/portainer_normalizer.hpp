#pragma once

// A Portainer v2 template turned into the catalogue's canonical form. What
// the catalogue does not carry out becomes a compatibility warning.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/apps/canonical_config.hpp"
#include "core/apps/catalog_hosts.hpp"
#include "core/apps/portainer_entry.hpp"

namespace tidewharf::core::apps {

// The severity of a warning taken from a policy rule.
inline constexpr std::string_view requires_ack_severity = "requires_ack";

struct NormalizedTemplate {
  std::string kind;
  CanonicalConfig config;
  std::vector<VariableDecl> variables;
  std::vector<CompatWarning> compat_warnings;
  std::vector<std::string> tags;
  std::optional<std::string> note_text;
  std::optional<std::string> icon_url;
  std::optional<std::string> category;
  nlohmann::json raw_json;
};

NormalizedTemplate normalize_portainer_template(PortainerEntry entry, nlohmann::json raw,
                                                const CatalogHosts& settings = {});

// A warning made from a policy rule: its field and message, the rule id as
// key, severity "requires_ack".
CompatWarning compat_warning_from_rule(std::string_view rule_id);

// The last non-empty path segment; "data" when there is none.
std::string bind_subpath_base(std::string_view path);
// host:container/protocol, nothing validated.
PortBindingDecl parse_portainer_port(std::string_view text);
VariableDecl portainer_env_to_variable(const PortainerEnv& env);

}  // namespace tidewharf::core::apps
