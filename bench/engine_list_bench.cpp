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

// Times `list(client)` and reports how many containers the last listing
// held (when the listing has a size).
template <class List>
void run_listing(benchmark::State& state, List list) {
  const char* socket = std::getenv("TIDEWHARF_BENCH_ENGINE_SOCKET");
  if (!socket) {
    state.SkipWithError("TIDEWHARF_BENCH_ENGINE_SOCKET is not set");
    return;
  }
  EngineClient client(EngineEndpoint::unix_socket(socket));
  std::size_t count = 0;
  bool counted = false;
  for (auto _ : state) {
    auto reply = tidewharf::testing::run_async(list(client));
    if constexpr (requires { reply.size(); }) {
      count = reply.size();
      counted = true;
    }
    benchmark::DoNotOptimize(reply);
  }
  if (counted) state.counters["containers"] = static_cast<double>(count);
}

void ListAllContainers(benchmark::State& state) {
  run_listing(state, [](EngineClient& client) { return client.get_json("/containers/json?all=true"); });
}
BENCHMARK(ListAllContainers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The typed listing the container family answers with, read straight from
// the text.
void ListAllContainersTyped(benchmark::State& state) {
  run_listing(state, [](EngineClient& client) {
    return tidewharf::core::container::engine_list_containers(client, {.all = true});
  });
}
BENCHMARK(ListAllContainersTyped)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same exchange without reading the answer as JSON: the transport alone.
void ListAllContainersRaw(benchmark::State& state) {
  run_listing(state, [](EngineClient& client) {
    return client.exchange({.target = "/containers/json?all=true"});
  });
}
BENCHMARK(ListAllContainersRaw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
