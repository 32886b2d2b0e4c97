/*
 * Runs the whole daemon body inside the test process, on a temporary data folder, and checks the
 * order of its start and stop and the errors it ends with. The helper run gives the body an event
 * loop on the calling thread and a small pool for its tasks; an idle timeout of zero makes the
 * daemon shut down by itself, so run returns without a signal. Plugged-in workers and steps write
 * into one Journal, which a test reads once run has returned. The logger and the environment are
 * shared by the whole process, so a sink added for one test has to be taken out again.
 */
#include "daemon/run_daemon.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cstdlib>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/backend_host/lifecycle.hpp"
#include "daemon/context.hpp"
#include "daemon/daemon_error.hpp"
#include "daemon/rpc_server.hpp"
#include "testing/paths.hpp"
#include "testing/seeded_tasks.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// What the plugged-in stand-ins saw, in order.
struct Journal {
  // Events can come from the thread that runs the body and from the pool, as the timer handler of
  // the keep-awake test does. The tests read the list without the mutex, which is sound only after
  // run has joined the pool.
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
};

class RecordingWorker final : public BackgroundWorker {
 public:
  RecordingWorker(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {
    journal_.add("start " + name_);
  }
  void request_stop() override { journal_.add("stop " + name_); }
  asio::awaitable<void> join() override {
    journal_.add("join " + name_);
    co_return;
  }

 private:
  std::string name_;
  // Held by reference, so the journal has to outlive the daemon run that owns the worker.
  Journal& journal_;
};

WorkerFactory recording(std::string name, Journal& journal) {
  return [name, &journal](const WorkerStart&) { return std::make_unique<RecordingWorker>(name, journal); };
}

// Runs the daemon body on a data folder with an idle timeout of zero, as the
// entry does: the body on this thread, tasks on a pool. The seeded tasks are
// off: enabled, they would keep the daemon awake.
std::exception_ptr run(const fs::path& data_dir, DaemonPlugins plugins) {
  testing::disable_seeded_tasks(data_dir);
  ::setenv("TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "0", 1);
  // The body resumes only on the thread that calls run on this loop; the server and the workers
  // get the pool's executor instead.
  asio::io_context main_loop;
  asio::thread_pool pool(2);
  std::exception_ptr result;
  // The completion handler stores a null pointer when the body returned normally, so a null result
  // means a clean run.
  asio::co_spawn(main_loop, run_daemon(data_dir, std::move(plugins), pool.get_executor()),
                 [&](std::exception_ptr e, std::chrono::steady_clock::time_point) { result = e; });
  main_loop.run();
  // Waits for pool tasks that are still going after the body ended, since they may refer to the
  // caller's journal.
  pool.join();
  return result;
}

DaemonPlugins all_recorded(Journal& journal) {
  DaemonPlugins plugins = default_daemon_plugins();
  // Replaces the whole map, so BackupRecovery has no factory here: start_worker gives null for it
  // and the shutdown skips it. The server stays the default one.
  plugins.workers = {{WorkerSlot::Scheduler, recording("scheduler", journal)},
                     {WorkerSlot::AlertsEvents, recording("alerts", journal)},
                     {WorkerSlot::Sampler, recording("sampler", journal)},
                     {WorkerSlot::TunnelWatcher, recording("watcher", journal)}};
  plugins.recover_tunnels = [&](const DaemonContext&) { journal.add("recover tunnels"); };
  plugins.recover_wsl_engine = [&](const DaemonContext&) -> asio::awaitable<void> {
    journal.add("recover wsl");
    // Recovery of this engine may fail without stopping the start: run_daemon catches the error
    // and logs a warning. The co_return after the throw is never reached, but it makes the lambda
    // a coroutine, so the error comes out at the co_await.
    throw std::runtime_error("wsl state unreadable");
    co_return;
  };
  plugins.close_tunnels = [&](const DaemonContext&) -> asio::awaitable<void> {
    journal.add("close tunnels");
    co_return;
  };
  plugins.stop_wsl_health_monitor = [&](const DaemonContext&) -> asio::awaitable<void> {
    journal.add("stop wsl monitor");
    co_return;
  };
  return plugins;
}

TEST(RunDaemon, PluggedWorkersStartAndStopInTheirOrder) {
  testing::TempDir dir("tw-run");
  Journal journal;
  auto warnings = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  runtime_logger()->sinks().push_back(warnings);
  EXPECT_EQ(run(dir.path(), all_recorded(journal)), nullptr);
  runtime_logger()->sinks().clear();
  // Exactly one warning, that of the failed recovery. A server that overran its stop bound or a
  // download left at the exit would add another and fail the test.
  EXPECT_EQ(warnings->last_formatted().size(), 1u);
  for (const auto& line : warnings->last_formatted()) {
    EXPECT_NE(line.find("message=wsl recover on daemon start failed error=wsl state unreadable"), std::string::npos)
        << line;
  }
  // The watcher starts last, after the server, and is told to stop first. Alerts gets its stop
  // before the watcher is joined, but is itself joined only after the sampler has ended.
  const std::vector<std::string> expected = {
      "recover tunnels", "recover wsl",  "start scheduler", "start alerts",   "start sampler",
      "start watcher",   "stop watcher", "stop alerts",     "join watcher",   "stop sampler",
      "join sampler",    "join alerts",  "stop scheduler",  "join scheduler", "close tunnels",
      "stop wsl monitor"};
  EXPECT_EQ(journal.events, expected);
  // Both files have to be gone after an orderly end, or the next start would find traces of this
  // run.
  EXPECT_FALSE(fs::exists(dir / "daemon.lock"));
  EXPECT_FALSE(fs::exists(dir / "daemon-ipc.json"));
}

TEST(RunDaemon, KeepAwakeHoldDelaysTheIdleEndUntilReleased) {
  testing::TempDir dir("tw-run");
  Journal journal;
  DaemonPlugins plugins = default_daemon_plugins();
  // A sampler-like worker: holds the daemon awake, then lets go on its own.
  struct Holding final : BackgroundWorker {
    Holding(const WorkerStart& start, Journal& journal) : timer(start.executor, std::chrono::milliseconds(50)) {
      // Taken in the constructor, while the start-up activity still counts, so there is no gap in
      // which the zero timeout could end the daemon. The handler shares ownership and lets go by
      // assigning an empty hold.
      auto hold = std::make_shared<core::backend_host::KeepAwakeHold>(start.lifecycle->keep_awake());
      timer.async_wait([hold, &journal](boost::system::error_code) mutable {
        // Recorded before the hold is dropped; the other way round, the main thread could write
        // its stop event first.
        journal.add("released");
        *hold = core::backend_host::KeepAwakeHold();
      });
    }
    void request_stop() override {}
    asio::awaitable<void> join() override { co_return; }
    asio::steady_timer timer;
  };
  plugins.workers[WorkerSlot::Sampler] = [&](const WorkerStart& start) {
    return std::make_unique<Holding>(start, journal);
  };
  plugins.workers[WorkerSlot::TunnelWatcher] = recording("watcher", journal);
  EXPECT_EQ(run(dir.path(), std::move(plugins)), nullptr);
  // The idle end (which stops the watcher first) comes only after the release.
  const auto& e = journal.events;
  const auto released = std::find(e.begin(), e.end(), "released");
  const auto stopped = std::find(e.begin(), e.end(), "stop watcher");
  // Both events must exist before their positions are compared: a missing one would give the end
  // iterator, and the order would mean nothing.
  ASSERT_NE(released, e.end());
  ASSERT_NE(stopped, e.end());
  EXPECT_LT(released, stopped);
}

TEST(RunDaemon, FailuresOfThePluggedStepsBecomeTheRunResult) {
  struct Case {
    std::string name;
    std::function<void(DaemonPlugins&)> break_it;
    std::string report;
  };
  // One case fails before the server is up, the other during the shutdown. In both the report has
  // the step's own message first and the plugged error as its cause.
  const Case cases[] = {
      {"tunnel recovery",
       [](DaemonPlugins& p) {
         p.recover_tunnels = [](const DaemonContext&) { throw DaemonError("tunnel store unreadable"); };
       },
       "recover daemon tunnels\n\nCaused by:\n    tunnel store unreadable"},
      {"tunnel closing",
       [](DaemonPlugins& p) {
         p.close_tunnels = [](const DaemonContext&) -> asio::awaitable<void> {
           throw DaemonError("cannot end tunnel process");
           co_return;
         };
       },
       "close managed daemon tunnels\n\nCaused by:\n    cannot end tunnel process"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir("tw-run");
    DaemonPlugins plugins = default_daemon_plugins();
    c.break_it(plugins);
    const auto result = run(dir.path(), std::move(plugins));
    ASSERT_NE(result, nullptr);
    // Only a DaemonError is caught; another exception type leaves the test body and counts as a
    // failure.
    try {
      std::rethrow_exception(result);
    } catch (const DaemonError& e) {
      EXPECT_EQ(e.report(), c.report);
    }
    // In the recovery case the lock goes when the body's frame is unwound; in the closing case the
    // error is kept until the lock has been released.
    EXPECT_FALSE(fs::exists(dir / "daemon.lock"));
  }
  core::backend_host::clear_lifecycle_handle();
}

}  // namespace
}  // namespace tidewharf::daemon
