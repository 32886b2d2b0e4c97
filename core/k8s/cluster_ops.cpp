// The cluster catalogue and the namespace list.

#include <nlohmann/json.hpp>

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/kubeconfig.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::k8s {
namespace {

// Long enough for a slow k3d; the run is killed with its process group
// past it, and when the call is dropped.
constexpr auto kK3dLimit = std::chrono::seconds(60);

// k3d's list; output that is not a JSON array fails the call.
std::vector<K3dClusterState> read_k3d_clusters(std::string_view output) {
  try {
    return read_k3d_cluster_rows(output);
  } catch (const json::Error& e) {
    throw error::CoreApiError::other(std::string("failed to parse k3d cluster list: ") + e.what());
  }
}

Op<std::vector<K3dClusterState>> k3d_clusters() {
  auto program = platform::find_program("k3d");
  if (!program) co_return std::vector<K3dClusterState>{};
  platform::ChildCommand command;
  command.program = program->string();
  command.args = {"cluster", "list", "--output", "json"};
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured_for(std::move(command), kK3dLimit);
  } catch (const std::system_error& e) {
    throw error::CoreApiError(error::IoError::from(e));
  }
  if (!run || run->exit_code != 0) co_return std::vector<K3dClusterState>{};
  co_return read_k3d_clusters(run->out);
}

}  // namespace

Op<std::vector<K8sClusterSummary>> list_k8s_clusters() {
  std::vector<K3dClusterState> k3d = co_await k3d_clusters();
  std::vector<std::string> contexts;
  try {
    contexts = api::list_default_kubeconfig_contexts();
  } catch (const api::KubeconfigError& e) {
    throw error::CoreApiError::other(std::string("failed to read kubeconfig: ") + e.what());
  }
  co_return build_cluster_catalog(k3d, contexts);
}

Op<std::vector<std::string>> list_k8s_namespaces(KubeClient client) {
  std::vector<nlohmann::json> items = co_await list_or_fail(std::move(client), kinds::namespaces, std::nullopt);
  std::vector<std::string> names;
  for (const auto& item : items) {
    Field name = Field(item)["metadata"]["name"];
    if (auto text = name.str()) names.push_back(*text);
  }
  co_return names;
}

}  // namespace tidewharf::core::k8s
