// Reads the whole log of one container through the log snapshot, as Google
// Benchmark cases. The engine socket and the container come from
// TIDEWHARF_BENCH_ENGINE_SOCKET and TIDEWHARF_BENCH_LOG_CONTAINER
// (bench/container_logs.sh starts a private engine and fills the log).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/container/logs.hpp"
#include "core/engine/client.hpp"
#include "testing/async.hpp"

namespace {

using tidewharf::core::engine::EngineClient;
using tidewharf::core::engine::EngineEndpoint;

void run_snapshot(benchmark::State& state, bool timestamps) {
  const char* socket = std::getenv("TIDEWHARF_BENCH_ENGINE_SOCKET");
  const char* container = std::getenv("TIDEWHARF_BENCH_LOG_CONTAINER");
  if (!socket || !container) {
    state.SkipWithError("TIDEWHARF_BENCH_ENGINE_SOCKET or TIDEWHARF_BENCH_LOG_CONTAINER is not set");
    return;
  }
  EngineClient client(EngineEndpoint::unix_socket(socket));
  std::size_t lines = 0;
  for (auto _ : state) {
    tidewharf::ipc::FetchLogsParams params{.container_id = container, .timestamps = timestamps};
    auto reply = tidewharf::testing::run_async(tidewharf::core::container::fetch_logs(client, std::move(params)));
    lines = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["lines"] = static_cast<double>(lines);
}

// The snapshot as fetch_logs answers by default: every line with its time.
void FetchLogsWithTimestamps(benchmark::State& state) { run_snapshot(state, true); }
BENCHMARK(FetchLogsWithTimestamps)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Without times, the same as `docker logs` prints.
void FetchLogsPlain(benchmark::State& state) { run_snapshot(state, false); }
BENCHMARK(FetchLogsPlain)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
