// Serves one Local Domain through the proxy until SIGINT or SIGTERM, for
// bench/local_domain_proxy.sh: local_domain_proxy_bench SOCKET PORT CONTAINER.
// At the end it prints the number of inspections and their mean time in
// microseconds, so the script can tell the engine's share of a request.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/local_domain/registry.hpp"
#include "gui/local_domain_listener/platform.hpp"
#include "gui/local_domain_proxy/proxy.hpp"

namespace {

using namespace tidewharf;
using gui::local_domain_proxy::ContainerInspector;
using gui::local_domain_proxy::InspectResult;

// Wraps another inspector and times each of its answers. The totals are atomic because main runs
// the io_context on four threads, and a coroutine may resume on a different one from where it
// began.
class TimedInspector : public ContainerInspector {
 public:
  explicit TimedInspector(std::shared_ptr<ContainerInspector> inner) : inner_(std::move(inner)) {}
  boost::asio::awaitable<InspectResult> inspect_container(std::string name, std::uint16_t port) override {
    // Taken before the inner call is even made, so the figure covers the whole inspection,
    // including the wait for a free worker to resume this coroutine. An inspection that throws
    // adds to neither total.
    const auto start = std::chrono::steady_clock::now();
    auto inspecting = inner_->inspect_container(std::move(name), port);
    InspectResult result = co_await std::move(inspecting);
    nanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++calls_;
    co_return result;
  }
  long calls() const { return calls_; }
  // Both divisions drop the remainder: 3 calls totalling 10,000,000 ns give 3,333,333 ns and so
  // 3333. With no calls it gives 0 instead of dividing by zero.
  long mean_us() const { return calls_ ? nanos_ / calls_ / 1000 : 0; }

 private:
  std::shared_ptr<ContainerInspector> inner_;
  std::atomic<long> calls_{0};
  std::atomic<long> nanos_{0};
};

// The proxy and the signal set are held by reference, so they must outlive this coroutine. They
// are locals of main, which leaves only after every io.run() has returned. The registry pointer
// and the record are copied into the coroutine's frame.
boost::asio::awaitable<void> serve_until_signal(gui::local_domain_proxy::LocalDomainProxy& proxy,
                                                std::shared_ptr<core::local_domain::LocalDomainRegistry> registry,
                                                core::local_domain::LocalDomain record,
                                                boost::asio::signal_set& signals) {
  std::vector<core::local_domain::LocalDomain> records;
  records.push_back(std::move(record));
  // The record goes in before the proxy starts, so no request can arrive while the registry is
  // still empty.
  co_await registry->replace_all(std::move(records));
  co_await gui::local_domain_proxy::start_local_domain_proxy(proxy, registry);
  std::printf("listening\n");
  // Output to a pipe or file is buffered, so without the flush the line could stay unseen until
  // the process ends.
  std::fflush(stdout);
  co_await signals.async_wait(boost::asio::use_awaitable);
  co_await gui::local_domain_proxy::shutdown_local_domain_proxy(proxy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOCKET PORT CONTAINER\n", argv[0]);
    return 2;
  }
  boost::asio::io_context io;
  auto platform = std::make_shared<gui::local_domain_listener::SocketListenerPlatform>(
      static_cast<std::uint16_t>(std::stoi(argv[2])));
  gui::local_domain_proxy::LocalDomainProxy proxy(platform);
  auto inspector = std::make_shared<TimedInspector>(std::make_shared<gui::local_domain_proxy::EngineContainerInspector>(
      std::make_shared<core::engine::EngineClient>(core::engine::EngineEndpoint::unix_socket(argv[1]))));
  // Set before the serving coroutine is spawned. The host name is the same as the record's host_id
  // below, and main keeps its own pointer to the inspector to read the totals at the end.
  proxy.target_source->value = gui::local_domain_proxy::ProxyTargetSource{"LOCALHOST", inspector};
  auto registry = std::make_shared<core::local_domain::LocalDomainRegistry>();
  // Signals are caught from here on. One that comes during start-up is queued by Asio and ends the
  // wait in serve_until_signal as soon as that begins.
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  core::local_domain::LocalDomain record;
  record.id = "bench-id";
  record.host_id = "LOCALHOST";
  record.container_name = argv[3];
  record.domain = "bench.tidewharf.localhost";
  record.target = core::local_domain::Ready{80};
  // This only queues the coroutine. It has to come before the run() calls, since run() returns at
  // once when there is no work.
  boost::asio::co_spawn(io, serve_until_signal(proxy, registry, record, signals), boost::asio::detached);
  // The program's runtime has several workers; so does this one.
  std::vector<std::thread> workers;
  // Three threads here and the main thread below make four workers.
  for (int i = 0; i < 3; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& worker : workers) worker.join();
  // Read after the joins, when no worker can still be adding to the totals.
  std::printf("inspections %ld mean_us %ld\n", inspector->calls(), inspector->mean_us());
  return 0;
}
