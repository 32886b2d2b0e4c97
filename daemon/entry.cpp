#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "daemon/daemon_error.hpp"
#include "daemon/run_daemon.hpp"
#include "platform/descriptor_limit.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> daemon_async_main(asio::any_io_executor workers) {
  std::filesystem::path data_dir = resolve_data_dir();
  co_await run_daemon(std::move(data_dir), default_daemon_plugins(), workers);
}

}  // namespace

// The tasks mostly wait on sockets and timers; blocking work has threads of
// its own. A second task thread only added hand-overs: every completion that
// the other thread picked up went through a wake-up of the reactor, which
// cost a call about a quarter of its CPU time.
constexpr unsigned kTaskThreads = 1;
// Blocks from this size on are mapped alone and given back when freed.
constexpr int kOwnMappingBytes = 256 * 1024;

int daemon_main() {
  // Before any thread starts: what the daemon budgets is reckoned from the
  // limit in force.
  platform::raise_descriptor_limit();
  // A long-lived process: without a cap the allocator gives each thread its
  // own arena, and the resident memory grows after a few calls for no gain.
  ::mallopt(M_ARENA_MAX, 2);
  // A fixed bound for blocks of their own: left to itself the allocator
  // raises it to the size of each large block freed, so a text grown by
  // doubling (a scan's report) leaves every smaller step resident on the
  // heap after it is freed.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  // The main thread drives the start-up, the main wait and the shutdown;
  // spawned tasks run on a small pool.
  std::optional<asio::io_context> main_loop;
  std::optional<asio::thread_pool> pool;
  try {
    main_loop.emplace(1);
    pool.emplace(kTaskThreads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 101;
  }

  std::exception_ptr result;
  asio::co_spawn(*main_loop, daemon_async_main(pool->get_executor()),
                 [&result](std::exception_ptr e) { result = e; });
  try {
    main_loop->run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daemon fault on the main thread: %s\n", e.what());
    return 101;
  }
  // Tasks still running are dropped with the pool.
  pool->stop();
  pool->join();

  if (!result) return 0;
  try {
    std::rethrow_exception(result);
  } catch (const DaemonError& e) {
    std::fprintf(stderr, "Error: %s\n", e.report().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daemon fault on the main thread: %s\n", e.what());
    return 101;
  } catch (...) {
    std::fprintf(stderr, "daemon fault on the main thread\n");
    return 101;
  }
}

}  // namespace tidewharf::daemon
