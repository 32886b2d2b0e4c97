// One time-series sampler pass over the engine behind a Unix socket: the
// catalogue read, one listing, a one-shot statistics read per running
// container and the raw insert. Prints the median of the passes in
// microseconds.
// Usage: sampler_pass_bench SOCKET DATA_DIR ROUNDS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/time_series/sampler.hpp"
#include "testing/async.hpp"

namespace ts = tidewharf::core::time_series;
namespace engine = tidewharf::core::engine;

namespace {

class SocketHost final : public ts::HostContextProvider {
 public:
  explicit SocketHost(std::string socket) : socket_(std::move(socket)) {}
  boost::asio::awaitable<std::optional<ts::SampledHost>> host_context(tidewharf::core::host_resolver::HostTarget) override {
    co_return ts::SampledHost{engine::EngineClient(engine::EngineEndpoint::unix_socket(socket_)), nullptr};
  }

 private:
  std::string socket_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOCKET DATA_DIR ROUNDS\n", argv[0]);
    return 2;
  }
  const std::filesystem::path data_dir = argv[2];
  tidewharf::core::db::run_db_migrations(data_dir / "tidewharf.db");
  ts::SamplerDeps deps{.hosts = std::make_shared<SocketHost>(argv[1]),
                       .db = std::make_shared<tidewharf::core::db::DbWorker>(data_dir / "tidewharf.db"),
                       .data_dir = data_dir};
  ts::SamplerMemory memory;
  std::vector<long long> micros;
  for (int i = 0; i <= std::atoi(argv[3]); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    tidewharf::testing::run_async(ts::run_sampling_pass(deps, memory, tidewharf::core::async::CancelToken()));
    const auto t1 = std::chrono::steady_clock::now();
    // The first pass warms the connection and the statement cache.
    if (i > 0) micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%lld\n", micros[micros.size() / 2]);
  return 0;
}
