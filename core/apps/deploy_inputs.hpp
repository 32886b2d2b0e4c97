#pragma once

// From a stored template and the user's choices to what compose is given:
// the compose text, the variables that fill it (the host folder of every
// volume among them), and the services and named volumes it declares.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/apps/template_records.hpp"
#include "ipc_types/apps.hpp"

namespace tidewharf::core::apps {

struct ComposeSummary {
  std::vector<std::string> services;
  std::set<std::string> named_volumes;
};

struct ResolvedDeployInputs {
  std::string project_name;
  std::string compose_text;
  ComposeSummary summary;
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> bind_targets;
};

// A failure is its message. Volumes live under ROOT/PROJECT unless the user
// chose a path; only the Docker socket may be an absolute default. A compose
// text that pulls in other files (a top-level "include", a service
// "extends" naming a "file") is refused: those files would escape the
// policy check.
std::variant<ResolvedDeployInputs, std::string> resolve_deploy_inputs(const SourceTemplate& source,
                                                                      const std::string& project_name,
                                                                      std::string_view apps_data_root,
                                                                      const ipc::DeployConfigInput& input);

std::variant<ComposeSummary, std::string> summarize_compose(const std::string& compose);

// The user's entries that the compose text does not consume (`referenced`),
// blank names left out, in name order.
std::vector<std::pair<std::string, std::string>> select_override_environment(
    const std::map<std::string, std::string>& env, const std::set<std::string>& referenced);

}  // namespace tidewharf::core::apps
