#pragma once

// `k8s`: browsing clusters through the daemon, and the two sticky
// selections (cluster, and namespace per cluster) of the settings file.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/commands/planned_call.hpp"
#include "cli/grammar/cli.hpp"
#include "cli/settings_file.hpp"
#include "ipc_types/k8s_resources.hpp"

namespace tidewharf::cli::commands {

inline constexpr const char* kK8sClusterEnv = "TIDEWHARF_K8S_CLUSTER";

// What the commands read to settle a cluster: the settings file, loaded
// only by the commands that need it (so a malformed file cannot fail the
// cluster list or an id check), and TIDEWHARF_K8S_CLUSTER.
struct K8sSettings {
  std::function<CliConfig()> load;
  std::optional<std::string> env_cluster;
};

// The first present of flag, environment and sticky cluster, unchanged;
// other_error "no Kubernetes cluster selected; ..." when none is.
std::string resolve_k8s_cluster(const std::optional<std::string>& flag, const std::optional<std::string>& env,
                                const std::optional<std::string>& sticky);

// The entry of a canonical resource id, checked against the namespace flag:
// other_error for an id outside the allow-list ("pods" hinted to its
// canonical id) and for a cluster-scoped id given a namespace.
const ipc::AllowedApiResource& check_k8s_resource_id(const std::string& id,
                                                     const std::optional<std::string>& namespace_flag);

enum class K8sOutput {
  Json,       // print_json
  TextLines,  // format_json_output: an array of strings one per line under --pretty
  Yaml,       // the reply's "yaml" text as it is
};

struct K8sPlannedCall {
  PlannedCall call;
  K8sOutput output = K8sOutput::Json;
};

// A selection answered without the daemon: the settings to save (before
// anything is printed), and the object printed compact.
struct K8sLocalAnswer {
  std::optional<CliConfig> save;
  nlohmann::json reply;
};

using K8sPlan = std::variant<K8sPlannedCall, K8sLocalAnswer>;

// What one `k8s` subcommand does. Throws CliError for input refused before
// anything is sent, and for a settings file that does not load.
K8sPlan plan_k8s_command(const grammar::K8sCommands& command, const K8sSettings& settings);

// The text the `yaml` action prints without --json: the reply's string
// member "yaml"; other_error "k8s_get_resource_yaml response is missing
// yaml" otherwise.
const std::string& k8s_yaml_text(const nlohmann::json& reply);

// Runs one `k8s` subcommand and prints its answer. Throws CliError.
void run_k8s_subcommand(const grammar::K8sCommands& command, const std::optional<std::string>& host, bool pretty);

}  // namespace tidewharf::cli::commands
