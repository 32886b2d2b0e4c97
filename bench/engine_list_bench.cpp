// Lists every container of an engine through the engine client, as Google
// Benchmark cases. The engine socket comes from TIDEWHARF_BENCH_ENGINE_SOCKET
// (bench/engine_list.sh starts a private engine with 200 containers).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/container/container_list.hpp"
#include "core/engine/client.hpp"
#include "testing/async.hpp"

namespace {

using tidewharf::core::engine::EngineClient;
using tidewharf::core::engine::EngineEndpoint;

void ListAllContainers(benchmark::State& state) {
  const char* socket = std::getenv("TIDEWHARF_BENCH_ENGINE_SOCKET");
  if (!socket) {
    state.SkipWithError("TIDEWHARF_BENCH_ENGINE_SOCKET is not set");
    return;
  }
  EngineClient client(EngineEndpoint::unix_socket(socket));
  std::size_t count = 0;
  for (auto _ : state) {
    auto list = tidewharf::testing::run_async(client.get_json("/containers/json?all=true"));
    count = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["containers"] = static_cast<double>(count);
}
BENCHMARK(ListAllContainers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The typed listing the container family answers with, read straight from
// the text.
void ListAllContainersTyped(benchmark::State& state) {
  const char* socket = std::getenv("TIDEWHARF_BENCH_ENGINE_SOCKET");
  if (!socket) {
    state.SkipWithError("TIDEWHARF_BENCH_ENGINE_SOCKET is not set");
    return;
  }
  EngineClient client(EngineEndpoint::unix_socket(socket));
  std::size_t count = 0;
  for (auto _ : state) {
    auto list = tidewharf::testing::run_async(
        tidewharf::core::container::engine_list_containers(client, {.all = true}));
    count = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["containers"] = static_cast<double>(count);
}
BENCHMARK(ListAllContainersTyped)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same exchange without reading the answer as JSON: the transport alone.
void ListAllContainersRaw(benchmark::State& state) {
  const char* socket = std::getenv("TIDEWHARF_BENCH_ENGINE_SOCKET");
  if (!socket) {
    state.SkipWithError("TIDEWHARF_BENCH_ENGINE_SOCKET is not set");
    return;
  }
  EngineClient client(EngineEndpoint::unix_socket(socket));
  for (auto _ : state) {
    tidewharf::core::engine::EngineRequest request{.target = "/containers/json?all=true"};
    auto reply = tidewharf::testing::run_async(client.exchange(std::move(request)));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(ListAllContainersRaw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
