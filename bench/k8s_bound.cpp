// The list bound against one text encoding of the same envelope: a list
// that fits costs its one measurement, a list that is cut a bisection of
// prefix measurements.

#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/k8s/pod.hpp"
#include "core/k8s/response.hpp"

namespace {

using tidewharf::core::k8s::Field;
using tidewharf::core::k8s::K8sListResponse;
using tidewharf::core::k8s::K8sPodSummary;

// Each row starts as a pod object in the API's own JSON shape and goes through the real
// conversion, so the rows carry what pod_summary_from_k8s yields for such a pod. Index 255 gives
// the name ending in -255, node-3 and the address 10.42.0.5.
std::vector<K8sPodSummary> pod_rows(std::size_t n) {
  std::vector<K8sPodSummary> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const nlohmann::json pod = {
        {"metadata",
         {{"name", "web-7d4f8b9c6-" + std::to_string(i)},
          {"namespace", "production"},
          {"labels", {{"app", "web"}, {"pod-template-hash", "7d4f8b9c6"}, {"tier", "frontend"}}},
          {"ownerReferences", {{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"}, {"name", "web-7d4f8b9c6"}, {"controller", true}}}}}},
        {"spec", {{"nodeName", "node-" + std::to_string(i % 7)}, {"containers", {{{"name", "app"}}, {{"name", "sidecar"}}}}}},
        {"status",
         {{"phase", "Running"},
          {"podIP", "10.42.0." + std::to_string(i % 250)},
          {"containerStatuses",
           {{{"name", "app"}, {"image", "registry.example/web:1.27"}, {"ready", true}, {"restartCount", 1}, {"state", {{"running", nlohmann::json::object()}}}},
            {{"name", "sidecar"}, {"image", "registry.example/proxy:2"}, {"ready", true}, {"restartCount", 0}, {"state", {{"running", nlohmann::json::object()}}}}}}}}};
    rows.push_back(tidewharf::core::k8s::pod_summary_from_k8s(Field(pod)));
  }
  return rows;
}

// The envelope is built once, ahead of the loop, so only the encoding is timed. This is the
// yardstick for bound() with the same n.
void to_text_of_envelope(benchmark::State& state, std::size_t n) {
  const K8sListResponse<K8sPodSummary> envelope{pod_rows(n), false, false};
  for (auto _ : state) benchmark::DoNotOptimize(tidewharf::json::to_text(envelope));
}

// The rows are moved into bound_list_response, so every pass needs a fresh copy, made while the
// clock is stopped.
void bound(benchmark::State& state, std::size_t n) {
  const auto rows = pod_rows(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = rows;
    state.ResumeTiming();
    auto bounded = tidewharf::core::k8s::bound_list_response(std::move(copy));
    benchmark::DoNotOptimize(bounded);
    state.PauseTiming();
    bounded = {};  // freed outside the measurement
    // The clock has to be running again when the pass ends, because the next pass begins by
    // stopping it and the library stops it itself after the last one.
    state.ResumeTiming();
  }
}

// The counts must stay on either side of the cap: if the cap or the size of a row changes, 2000
// rows still have to fit and 20000 still have to be cut for these names to hold.
void BM_ToTextFitting(benchmark::State& s) { to_text_of_envelope(s, 2000); }
void BM_BoundFitting(benchmark::State& s) { bound(s, 2000); }
void BM_ToTextOverCap(benchmark::State& s) { to_text_of_envelope(s, 20000); }
void BM_BoundOverCap(benchmark::State& s) { bound(s, 20000); }

BENCHMARK(BM_ToTextFitting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundFitting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToTextOverCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundOverCap)->Unit(benchmark::kMillisecond);

}  // namespace
