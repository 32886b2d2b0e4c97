// k8s_helm_list_releases through the command handler beside Debian's
// kubectl making the same two lists, over the Kubernetes API stand-in
// holding <releases> releases of <revisions> revisions each, stored as
// helm stores them (Secrets, a few KiB packed each).
// Usage: helm_releases_bench <kubectl> <releases> <revisions> <calls>
// Prints "ours <mean ms> kubectl <mean ms> rows <count>".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/command_runtime.hpp"
#include "testing/helm_releases.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

// A manifest of a few kilobytes, as a small chart renders.
std::string manifest_for(const std::string& name, int revision) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "-" + std::to_string(i) +
            "\n  labels: {app: " + name + ", revision: \"" + std::to_string(revision) + "\"}\ndata:\n  key: value\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: helm_releases_bench <kubectl> <releases> <revisions> <calls>\n");
    return 2;
  }
  const std::string kubectl = argv[1];
  const int releases = std::stoi(argv[2]);
  const int revisions = std::stoi(argv[3]);
  const int calls = std::stoi(argv[4]);
  testing::TempDir dir("tw-helm-bench");
  testing::kube_api::KubeApiStandin standin({dir.path(), {}});
  standin.start();
  for (int r = 0; r < releases; ++r) {
    const std::string name = "release-" + std::to_string(r);
    for (int v = 1; v <= revisions; ++v) {
      nlohmann::json document = testing::helm_release_document(name, "default", v, v == revisions ? "deployed" : "superseded");
      document["manifest"] = manifest_for(name, v);
      standin.seed(testing::helm_storage_object(true, "default", "sh.helm.release.v1." + name + ".v" + std::to_string(v),
                                                name, testing::helm_release_payload(document.dump())));
    }
  }
  const std::string kubeconfig = standin.kubeconfig("token").string();

  testing::CommandRuntime handler;
  handler.resolved_text("k8s_connect_cluster", {{"clusterId", "bench"}, {"path", kubeconfig}});
  const nlohmann::json args = {{"clusterId", "bench"}};
  std::size_t rows = 0;
  for (int i = 0; i < 2; ++i) rows = nlohmann::json::parse(handler.resolved_text("k8s_helm_list_releases", args)).size();
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) handler.resolved_text("k8s_helm_list_releases", args);
  const double ours = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;

  const std::string base = "'" + kubectl + "' --kubeconfig '" + kubeconfig + "' ";
  const std::string lists = base + "get secrets -A -l owner=helm --field-selector type=helm.sh/release.v1 -o json >/dev/null && " +
                            base + "get configmaps -A -l owner=helm -o json >/dev/null";
  if (std::system(lists.c_str()) != 0) return 1;
  start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (std::system(lists.c_str()) != 0) return 1;
  }
  const double theirs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
  std::printf("ours %.2f kubectl %.2f rows %zu\n", ours, theirs, rows);
  return 0;
}
