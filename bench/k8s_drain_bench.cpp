// k8s_drain_node through the command handler beside Debian's kubectl drain,
// on the Kubernetes API stand-in with the same seed: one node, <pods> pods
// of a ReplicaSet on it (half of them with an emptyDir volume), one
// DaemonSet pod and one mirror pod.
// Usage: k8s_drain_bench <kubectl> <pods> <runs> <work folder>
//   prints "drain <mean ms> kubectl <mean ms>"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/child_process.hpp"
#include "testing/async.hpp"
#include "testing/command_runtime.hpp"
#include "testing/kube_api/standin.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

void seed_node(testing::kube_api::KubeApiStandin& standin, int pods) {
  standin.reset();
  standin.seed(json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})"));
  standin.seed(json::parse(R"({"apiVersion":"v1","kind":"Node","metadata":{"name":"n1"}})"));
  const json replica_set = json::array({{{"apiVersion", "apps/v1"},
                                         {"kind", "ReplicaSet"},
                                         {"name", "web-5d"},
                                         {"uid", "u-rs"},
                                         {"controller", true}}});
  const json daemon_set = json::array({{{"apiVersion", "apps/v1"},
                                        {"kind", "DaemonSet"},
                                        {"name", "agent"},
                                        {"uid", "u-ds"},
                                        {"controller", true}}});
  // A null owners leaves ownerReferences out altogether, and scratch adds an emptyDir volume, the
  // kind of pod kubectl refuses to drain without --delete-emptydir-data.
  auto pod = [](const std::string& name, json owners, bool scratch) {
    json p = {{"apiVersion", "v1"},
              {"kind", "Pod"},
              {"metadata", {{"name", name}, {"namespace", "shop"}, {"labels", {{"app", "web"}}}}},
              {"spec",
               {{"nodeName", "n1"},
                {"containers", json::array({{{"name", "c"}, {"image", "busybox"}}})}}},
              {"status", {{"phase", "Running"}}}};
    if (!owners.is_null()) p["metadata"]["ownerReferences"] = std::move(owners);
    if (scratch)
      p["spec"]["volumes"] = json::array({{{"name", "tmp"}, {"emptyDir", json::object()}}});
    return p;
  };
  // Even indexes get the volume, so an odd count rounds up: of 5 pods, 0, 2 and 4 have one.
  for (int i = 0; i < pods; ++i)
    standin.seed(pod("web-" + std::to_string(i), replica_set, i % 2 == 0));
  standin.seed(pod("agent-n1", daemon_set, false));
  json mirror = pod("static-n1", nullptr, false);
  // This annotation is how Kubernetes marks the API copy of a static pod. kubectl looks for the
  // key and not its value, and leaves such a pod in place.
  mirror["metadata"]["annotations"] = {{"kubernetes.io/config.mirror", "x"}};
  standin.seed(mirror);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: k8s_drain_bench <kubectl> <pods> <runs> <work folder>\n");
    return 2;
  }
  const std::string kubectl = argv[1];
  const int pods = std::atoi(argv[2]);
  // Has to be at least 1, since both means divide by it.
  const int runs = std::atoi(argv[3]);
  const std::filesystem::path work = argv[4];
  testing::kube_api::KubeApiStandin standin({work, {}});
  standin.start();
  testing::CommandRuntime handler;
  const nlohmann::json connect{{"clusterId", "bench"}, {"path", standin.kubeconfig("token").string()}};
  // Connecting happens once and is not timed, so our figure covers the drain command alone, while
  // kubectl's also includes starting a process and reading its kubeconfig on every run.
  handler.resolved_text("k8s_connect_cluster", connect);
  // These options mirror the three flags passed to kubectl below; change them together, or the two
  // sides no longer do the same work.
  const nlohmann::json drain{
      {"clusterId", "bench"},
      {"name", "n1"},
      {"options", {{"ignoreDaemonsets", true}, {"deleteEmptydirData", true}, {"force", true}}}};

  double ours = 0, theirs = 0;
  for (int run = 0; run < runs; ++run) {
    seed_node(standin, pods);
    auto start = Clock::now();
    handler.resolved_text("k8s_drain_node", drain, std::chrono::seconds(120));
    ours += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    seed_node(standin, pods);
    // kubectl keeps its cache under HOME, so pointing that at the work folder keeps the user's own
    // cache out of the runs.
    platform::ChildCommand command{
        kubectl,
        {"drain", "n1", "--ignore-daemonsets", "--delete-emptydir-data", "--force"},
        {{"KUBECONFIG", standin.kubeconfig("token").string()}, {"HOME", work.string()}}};
    start = Clock::now();
    auto done = testing::run_async(platform::run_captured_for(command, std::chrono::seconds(120)));
    theirs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // An empty result means the 120 seconds ran out. Either failure ends the program before
    // anything is printed, so a failed run never enters a reported mean.
    if (!done || done->exit_code != 0) {
      std::fprintf(stderr, "kubectl drain failed: %s\n", done ? done->err.c_str() : "timed out");
      return 1;
    }
  }
  std::printf("drain %.1f kubectl %.1f\n", ours / runs, theirs / runs);
  return 0;
}
