// The desktop program's commands on any resource type through the command
// handler, as the shell calls them, against a running API stand-in.
// Usage: gui_k8s_resources_bench <kubeconfig> <calls>
//   connects the cluster, then times <calls> k8s_list_resources_by_type of
//   every pod and <calls> k8s_get_resource_yaml of the ConfigMap shop/big,
//   each after 2 unmeasured calls, and prints
//   "bytype <rows> <mean ms> yaml <bytes> <mean ms>".

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/lib/command_calls.hpp"
#include "testing/command_runtime.hpp"

using namespace tidewharf;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gui_k8s_resources_bench <kubeconfig> <calls>\n");
    return 2;
  }
  const int calls = std::stoi(argv[2]);
  testing::CommandRuntime handler;
  handler.resolved_text("k8s_connect_cluster", {{"clusterId", "bench"}, {"path", argv[1]}});
  const nlohmann::json by_type = {{"clusterId", "bench"}, {"resourceType", "pods"}, {"apiVersion", "v1"}};
  const nlohmann::json export_args = {{"clusterId", "bench"}, {"resourceType", "configmaps"}, {"apiVersion", "v1"},
                                      {"namespace", "shop"}, {"name", "big"}};
  std::size_t rows = 0, bytes = 0;
  const double list_ms = bench::mean_ms(calls, [&] {
    rows = nlohmann::json::parse(handler.resolved_text("k8s_list_resources_by_type", by_type)).size();
  }, 2);
  const double yaml_ms = bench::mean_ms(calls, [&] {
    bytes = nlohmann::json::parse(handler.resolved_text("k8s_get_resource_yaml", export_args)).get<std::string>().size();
  }, 2);
  std::printf("bytype %zu %.2f yaml %zu %.2f\n", rows, list_ms, bytes, yaml_ms);
  return 0;
}
