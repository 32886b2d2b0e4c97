// Reads the whole log of one container through the log snapshot, as Google
// Benchmark cases. The engine socket and the container come from
// TIDEWHARF_BENCH_ENGINE_SOCKET and TIDEWHARF_BENCH_LOG_CONTAINER
// (bench/container_logs.sh starts a private engine and fills the log).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/container/container_streams.hpp"
#include "core/container/logs.hpp"
#include "core/engine/client.hpp"
#include "testing/async.hpp"

namespace {

using tidewharf::core::engine::EngineClient;
using tidewharf::core::engine::EngineEndpoint;

// Times `read(client, container)`, which gives the number of lines it read.
template <class Read>
void run_reads(benchmark::State& state, Read read) {
  const char* socket = std::getenv("TIDEWHARF_BENCH_ENGINE_SOCKET");
  const char* container = std::getenv("TIDEWHARF_BENCH_LOG_CONTAINER");
  if (!socket || !container) {
    state.SkipWithError("TIDEWHARF_BENCH_ENGINE_SOCKET or TIDEWHARF_BENCH_LOG_CONTAINER is not set");
    return;
  }
  EngineClient client(EngineEndpoint::unix_socket(socket));
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = tidewharf::testing::run_async(read(client, std::string(container)));
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void run_snapshot(benchmark::State& state, bool timestamps) {
  run_reads(state, [timestamps](EngineClient& client, std::string container) -> boost::asio::awaitable<std::size_t> {
    tidewharf::ipc::FetchLogsParams params{.container_id = std::move(container), .timestamps = timestamps};
    auto reply = co_await tidewharf::core::container::fetch_logs(client, std::move(params));
    benchmark::DoNotOptimize(reply);
    co_return reply.size();
  });
}

// The snapshot as fetch_logs answers by default: every line with its time.
void FetchLogsWithTimestamps(benchmark::State& state) { run_snapshot(state, true); }
BENCHMARK(FetchLogsWithTimestamps)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Without times, the same as `docker logs` prints.
void FetchLogsPlain(benchmark::State& state) { run_snapshot(state, false); }
BENCHMARK(FetchLogsPlain)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The log stream's producer read to the end of a log that is not followed:
// one record per line, as the follow_logs frames carry them.
void StreamLogs(benchmark::State& state) {
  run_reads(state, [](EngineClient& client, std::string container) -> boost::asio::awaitable<std::size_t> {
    tidewharf::core::container::EngineLogQuery query;
    query.timestamps = false;
    tidewharf::core::container::ContainerLogsStream stream(client, std::move(container), query);
    std::size_t lines = 0;
    for (;;) {
      auto item = co_await stream.next();
      if (!item) break;
      benchmark::DoNotOptimize(item);
      ++lines;
    }
    co_return lines;
  });
}
BENCHMARK(StreamLogs)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
