#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/async/process_exit.hpp"
#include "core/backend_host/server.hpp"
#include "daemon/daemon_error.hpp"
#include "daemon/run_daemon.hpp"
#include "platform/descriptor_limit.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

asio::awaitable<Clock::time_point> daemon_async_main(asio::any_io_executor workers) {
  std::filesystem::path data_dir = resolve_data_dir();
  co_return co_await run_daemon(std::move(data_dir), default_daemon_plugins(), workers);
}

// The exit status of the run, its report written to standard error.
int report_result(std::exception_ptr result) {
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
  std::optional<Clock::time_point> stop_began;
  asio::co_spawn(*main_loop, daemon_async_main(pool->get_executor()),
                 [&result, &stop_began](std::exception_ptr e, Clock::time_point began) {
                   result = e;
                   if (!e) stop_began = began;
                 });
  std::optional<int> fault;
  try {
    main_loop->run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daemon fault on the main thread: %s\n", e.what());
    fault = 101;
  }
  // Tasks still running are dropped with the pool, once no work on other
  // threads targets it any more.
  pool->stop();
  pool->join();
  const int code = fault ? *fault : report_result(result);
  // Blocking work still in flight (a call abandoned at the stop waits on
  // it) has what is left of the stop's bound, counted from its start.
  core::async::exit_unless_work_ends(code,
                                     stop_began.value_or(Clock::now()) + core::backend_host::kServerStopBound);
  return code;
}

}  // namespace tidewharf::daemon
