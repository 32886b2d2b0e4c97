#include "core/managed_engine/operations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/exception_text.hpp"
#include "core/managed_engine/machine_test_support.hpp"

namespace tidewharf::core::managed_engine {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Engine = ManagedEngine;

// Runs the stand-ins, noting before each run the state on the status
// channel: what an operation had published when its tool started.
class StateRecordingRunner final : public CliRunner {
 public:
  explicit StateRecordingRunner(std::filesystem::path tools) : inner_(std::move(tools)) {}
  // Has to be called before the first run, because run() dereferences the pointer unchecked. The
  // channel is not owned and must outlive the runs.
  void watch(const StatusChannel* channel) { channel_ = channel; }
  // The failure is raised in the inner runner, after the line was logged, so a run that throws
  // still shows up in operations().
  void fail_at(std::string line, std::function<void()> fail) { inner_.fail_at(std::move(line), std::move(fail)); }

  asio::awaitable<CliOutcome> run(std::string program, std::vector<std::string> args,
                                  std::chrono::milliseconds limit) const override {
    // Built before program and args are moved into the inner call. Arguments are joined by single
    // spaces without quoting, so one argument that holds spaces looks like several.
    std::string line = program;
    for (const auto& arg : args) line += " " + arg;
    const auto current = channel_->current();
    {
      // The lock covers the append alone and is gone before the co_await below: runs of two
      // operations can overlap, and a mutex must not stay held across a suspension.
      std::lock_guard lock(mutex_);
      // The state is written as JSON text and so keeps its quotes, as in "starting" colima start
      // default. Before any status is published the entry begins with a bare none.
      seen_.push_back((current ? json::to_text(current->state) : std::string("none")) + " " + line);
    }
    CliOutcome outcome = co_await inner_.run(std::move(program), std::move(args), limit);
    co_return outcome;
  }
  // Only the runs that are no status probe.
  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> kept;
    for (const auto& entry : seen_) {
      // Entries begin with the state, so commands are matched by their end or by a part inside,
      // not by their start. A new kind of probe has to be added here, or it will count as an
      // operation in the tests that compare the log.
      const bool probe = entry.ends_with(" version") || entry.ends_with(" --version") ||
                         entry.find(" status --json") != std::string::npos ||
                         entry.ends_with(" list --json") || entry.find(" machine inspect ") != std::string::npos ||
                         entry.ends_with(" machine list --format json");
      if (!probe) kept.push_back(entry);
    }
    return kept;
  }

 private:
  FailingLineRunner inner_;
  const StatusChannel* channel_ = nullptr;
  // Mutable, like the log below, because run() is const in the runner interface and still has to
  // record.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> seen_;
};

// An engine under test with its own home, tools folder and record. The member order matters:
// runner and manager are built from f, so f has to be initialised first and is destroyed last.
struct Operated {
  MachineFixture f;
  std::shared_ptr<StateRecordingRunner> runner = std::make_shared<StateRecordingRunner>(f.tools.dir());
  std::shared_ptr<ManagedEngineManager> manager;

  explicit Operated(Engine engine)
      : manager(std::make_shared<ManagedEngineManager>(engine, f.home.path(), runner, f.socket)) {
    // The channel belongs to the manager, which itself needs the runner to be built, so the two
    // can be joined only here.
    runner->watch(&manager->status_channel());
  }
  // Reads the sizes from the record under its lock, not from the published status, and copies them
  // out before the lock is released.
  std::optional<VmResources> pending() const {
    // The lambda captures nothing and gets the manager as a parameter, so the coroutine does not
    // depend on the closure object staying alive.
    return testing::run_async([](ManagedEngineManager& m) -> asio::awaitable<std::optional<VmResources>> {
      LockedRecord locked = co_await m.lock_record();
      co_return locked->pending_resources;
    }(*manager));
  }
  // The mark left in the record. None after an operation means that it has let go and the next
  // lifecycle operation can begin.
  OperationMark mark() const {
    return testing::run_async([](ManagedEngineManager& m) -> asio::awaitable<OperationMark> {
      LockedRecord locked = co_await m.lock_record();
      co_return locked->operation;
    }(*manager));
  }
  // The error kept in the record; the tests that look at status_channel().current() check the
  // published copy instead.
  std::optional<std::string> last_error() const {
    return testing::run_async([](ManagedEngineManager& m) -> asio::awaitable<std::optional<std::string>> {
      LockedRecord locked = co_await m.lock_record();
      co_return locked->last_error;
    }(*manager));
  }
};

struct Failure {
  error::CoreApiError::Kind kind = error::CoreApiError::Kind::Other;
  std::string text;
};

// Runs a task that is expected to fail with a CoreApiError. Other exception types pass through and
// fail the test. If the task succeeds, a non-fatal failure is noted and an empty Failure returned,
// so the caller's comparisons still run.
template <class T>
Failure failure_of(asio::awaitable<T> task) {
  try {
    testing::run_async(std::move(task));
  } catch (const error::CoreApiError& e) {
    // A text that is present but empty is kept as it is; what() steps in only when there is no
    // text at all.
    return {e.kind(), e.text() ? *e.text() : e.what()};
  }
  ADD_FAILURE() << "the operation succeeded";
  return {};
}

// Suspends the coroutine without blocking the thread, so an operation spawned on the same executor
// goes on meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(MachineEngineOperations, CommandLines) {
  const VmResources r{4, 8, 100};
  using Args = std::vector<std::string>;
  EXPECT_EQ(start_command_args(Engine::Colima, r), (Args{"start", "--cpu", "4", "--memory", "8", "--disk", "100", "default"}));
  EXPECT_EQ(start_command_args(Engine::Colima, std::nullopt), (Args{"start", "default"}));
  // Podman's start takes no sizes: the ones given are left out here and go through "machine set"
  // instead.
  EXPECT_EQ(start_command_args(Engine::PodmanMachine, r), (Args{"machine", "start", "podman-machine-default"}));
  EXPECT_EQ(stop_command_args(Engine::Colima, true), (Args{"stop", "--force", "default"}));
  // The force flag changes nothing for Podman, whose stop has a single form.
  EXPECT_EQ(stop_command_args(Engine::PodmanMachine, true), (Args{"machine", "stop", "podman-machine-default"}));
  // Memory is converted from GiB to MiB: 4294967295 * 1024 = 4398046510080, which does not fit in
  // 32 bits, so the product has to be computed in 64. The zeros are passed on unchanged.
  EXPECT_EQ(set_resources_command_args({0, 4294967295u, 0}),
            (Args{"machine", "set", "--cpus", "0", "--memory", "4398046510080", "--disk-size", "0",
                  "podman-machine-default"}));
  EXPECT_EQ(usage_probe_command_args(Engine::Colima),
            (Args{"ssh", "-p", "default", "--", "sh", "-c", "echo ===MEM===; free -b; echo ===DISK===; df -Pk /"}));
  // Colima gets sh, -c and the script as separate arguments, while Podman gets the whole command
  // as one argument with its own quotes around the script.
  EXPECT_EQ(usage_probe_command_args(Engine::PodmanMachine),
            (Args{"machine", "ssh", "podman-machine-default",
                  "sh -c 'echo ===MEM===; free -b; echo ===DISK===; df -Pk /'"}));
}

TEST(MachineEngineOperations, PreconditionsRunNothing) {
  Operated colima(Engine::Colima);  // no stand-in answers: the version query fails...
  std::filesystem::remove(colima.f.tools.dir() / "colima");  // ...and without the tool it is not found
  // The second attempt must be refused in the same way, which shows that the first left no mark
  // behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Failure failure = failure_of(start_managed_engine(*colima.manager));
    EXPECT_EQ(failure.kind, error::CoreApiError::Kind::NotFound);
    EXPECT_EQ(failure.text, "the colima CLI is not installed; install it first (see the install guide)");
  }
  // A refused start still publishes what its probe found, so there is a current status to read
  // here.
  EXPECT_FALSE(colima.manager->status_channel().current()->cli_installed);
  EXPECT_EQ(colima.mark(), OperationMark::None);

  Operated podman(Engine::PodmanMachine);
  podman.f.podman_version();
  // An empty array from inspect means that the tool works but the machine does not exist.
  podman.f.say("podman machine inspect podman-machine-default", "[]");
  const std::string no_vm =
      "no podman VM named 'podman-machine-default' exists; run the first-start command from your terminal to "
      "create it";
  EXPECT_EQ(failure_of(repair_managed_engine(*podman.manager)).text, no_vm);
  EXPECT_EQ(failure_of(start_managed_engine(*podman.manager)).text, no_vm);
  const Failure staged = failure_of(set_managed_engine_resources(*podman.manager, {2, 2, 20}, false));
  EXPECT_EQ(staged.kind, error::CoreApiError::Kind::NotFound);
  const Failure restart = failure_of(set_managed_engine_resources(*podman.manager, {2, 2, 20}, true));
  EXPECT_EQ(restart.kind, error::CoreApiError::Kind::NotFound);
  // The status probes did run but are filtered out; none of the four refused calls got as far as a
  // stop, set or start.
  EXPECT_TRUE(podman.runner->operations().empty());
  EXPECT_EQ(podman.mark(), OperationMark::None);
  // The published error is the probe's own finding, not the longer advice that the caller
  // received.
  EXPECT_EQ(podman.manager->status_channel().current()->last_error, "podman machine inspect returned no machines");
}

TEST(MachineEngineOperations, ColimaStagedResourcesGoOnTheNextStart) {
  Operated o(Engine::Colima);
  o.f.colima_version();
  o.f.colima_listed("Stopped");
  // For Colima the sizes are only stored, even with the VM stopped, since they travel as options
  // of the next start.
  const ManagedEngineStatus staged = testing::run_async(set_managed_engine_resources(*o.manager, {4, 8, 100}, false));
  EXPECT_EQ(staged.pending_resources, (VmResources{4, 8, 100}));
  EXPECT_TRUE(o.runner->operations().empty());

  o.f.say("colima start --cpu 4 --memory 8 --disk 100 default", "", 1, "FATA[0001] boom\n");
  // The caller sees the tool's stderr without its line end, after a prefix naming tool and
  // operation. The published error below is the same text without the prefix.
  EXPECT_EQ(failure_of(start_managed_engine(*o.manager)).text, "colima start failed: FATA[0001] boom");
  // The failed start must not use up the staged sizes, or the retry below would start without
  // them.
  EXPECT_EQ(o.pending(), (VmResources{4, 8, 100}));
  EXPECT_EQ(o.manager->status_channel().current()->last_error, "FATA[0001] boom");

  o.f.say("colima start --cpu 4 --memory 8 --disk 100 default", "started\n");
  // Scripted before the start, so that the probe after it finds a running VM.
  o.f.colima_running();
  const ManagedEngineStatus started = testing::run_async(start_managed_engine(*o.manager));
  EXPECT_EQ(started.state, ManagedEngineState::Running);
  EXPECT_EQ(started.pending_resources, std::nullopt);
  EXPECT_EQ(started.last_error, std::nullopt);
  // Both attempts carry the sizes, and "starting" was already published when the tool was
  // launched.
  EXPECT_EQ(o.runner->operations(), (std::vector<std::string>{
                                        R"("starting" colima start --cpu 4 --memory 8 --disk 100 default)",
                                        R"("starting" colima start --cpu 4 --memory 8 --disk 100 default)"}));
  EXPECT_EQ(o.mark(), OperationMark::None);
}

TEST(MachineEngineOperations, PodmanResourceChanges) {
  Operated o(Engine::PodmanMachine);
  o.f.podman_version();
  o.f.podman_machine("running");
  // The machine is running, so the sizes are only staged; the log at the end holds no set for this
  // call.
  testing::run_async(set_managed_engine_resources(*o.manager, {4, 8, 100}, false));
  o.f.say("podman machine set --cpus 4 --memory 8192 --disk-size 100 podman-machine-default", "", 125,
          "Error: cannot change a running machine\n");
  // A start applies staged sizes first, with 8 GiB written as 8192 MiB. When the set is refused
  // the start ends there, and "machine start" is not run.
  EXPECT_EQ(failure_of(start_managed_engine(*o.manager)).text,
            "podman apply resources failed: Error: cannot change a running machine");
  EXPECT_EQ(o.pending(), (VmResources{4, 8, 100}));

  // Stopped: changed at once, never started.
  o.f.podman_machine("stopped");
  // The same call that only staged sizes before now runs the set at once, because the probe finds
  // the machine stopped.
  EXPECT_EQ(failure_of(set_managed_engine_resources(*o.manager, {4, 8, 100}, false)).text,
            "podman apply resources failed: Error: cannot change a running machine");
  EXPECT_EQ(o.manager->status_channel().current()->last_error, "Error: cannot change a running machine");
  o.f.say("podman machine set --cpus 4 --memory 8192 --disk-size 100 podman-machine-default", "");
  const ManagedEngineStatus changed = testing::run_async(set_managed_engine_resources(*o.manager, {4, 8, 100}, false));
  // Once the set has succeeded nothing is pending any more, so a later start does not apply the
  // sizes again.
  EXPECT_EQ(changed.pending_resources, std::nullopt);
  EXPECT_EQ(changed.last_error, std::nullopt);
  EXPECT_EQ(changed.state, ManagedEngineState::Idle);

  // With restart now a stopped machine gets no stop, but its set and a start.
  o.f.say("podman machine start podman-machine-default", "Machine started\n");
  testing::run_async(set_managed_engine_resources(*o.manager, {4, 8, 100}, true));
  // The states are those last published, not the machine's own: the second set is logged as
  // "running" although the machine had stopped, since no newer status was out yet. The fourth runs
  // under "stopping" although no stop command is needed.
  const std::vector<std::string> expected = {
      R"("starting" podman machine set --cpus 4 --memory 8192 --disk-size 100 podman-machine-default)",
      R"("running" podman machine set --cpus 4 --memory 8192 --disk-size 100 podman-machine-default)",
      R"("idle" podman machine set --cpus 4 --memory 8192 --disk-size 100 podman-machine-default)",
      R"("stopping" podman machine set --cpus 4 --memory 8192 --disk-size 100 podman-machine-default)",
      R"("starting" podman machine start podman-machine-default)",
  };
  EXPECT_EQ(o.runner->operations(), expected);
}

TEST(MachineEngineOperations, RestartNowStopsARunningVmFirst) {
  Operated o(Engine::Colima);
  o.f.colima_version();
  o.f.colima_running();
  o.f.say("colima stop default", "", 1, "FATA[0000] cannot stop\n");
  // The failed stop is reported under the name of the whole operation, "apply resources", and the
  // start is not tried: the log has just one line for this attempt.
  EXPECT_EQ(failure_of(set_managed_engine_resources(*o.manager, {2, 4, 60}, true)).text,
            "colima apply resources failed: FATA[0000] cannot stop");
  o.f.say("colima stop default", "");
  o.f.say("colima start --cpu 2 --memory 4 --disk 60 default", "");
  testing::run_async(set_managed_engine_resources(*o.manager, {2, 4, 60}, true));
  EXPECT_EQ(o.runner->operations(), (std::vector<std::string>{
                                        R"("stopping" colima stop default)",
                                        R"("stopping" colima stop default)",
                                        R"("starting" colima start --cpu 2 --memory 4 --disk 60 default)"}));
  EXPECT_EQ(o.mark(), OperationMark::None);
  EXPECT_EQ(o.manager->status_channel().current()->state, ManagedEngineState::Running);
}

TEST(MachineEngineOperations, StopAndRepair) {
  Operated colima(Engine::Colima);
  colima.f.colima_version();
  colima.f.colima_running();
  colima.f.say("colima stop --force default", "", 1, "FATA[0000] force failed\n");
  colima.f.say("colima start default", "");
  colima.f.say("colima stop default", "stopped\n");
  // The forced stop fails, yet the repair goes on to its start and succeeds: only the start
  // decides how a repair ends.
  EXPECT_EQ(testing::run_async(repair_managed_engine(*colima.manager)).state, ManagedEngineState::Running);
  testing::run_async(stop_managed_engine(*colima.manager));
  // The repair uses the forced stop, the ordinary stop operation the plain one.
  EXPECT_EQ(colima.runner->operations(),
            (std::vector<std::string>{R"("stopping" colima stop --force default)", R"("starting" colima start default)",
                                      R"("stopping" colima stop default)"}));

  // The stop needs neither tool nor VM; its failure is the error.
  Operated podman(Engine::PodmanMachine);
  podman.f.podman_version();
  podman.f.say("podman machine inspect podman-machine-default", "[]");
  podman.f.say("podman machine stop podman-machine-default", "", 125, "Error: no such machine\n");
  EXPECT_EQ(failure_of(stop_managed_engine(*podman.manager)).text, "podman stop failed: Error: no such machine");
  podman.f.podman_machine("running");
  podman.f.say("podman machine start podman-machine-default", "", 125, "Error: still running\n");
  // The repair's stop still gets the scripted exit 125 and is passed over; the error comes from
  // the start.
  EXPECT_EQ(failure_of(repair_managed_engine(*podman.manager)).text, "podman repair failed: Error: still running");
  EXPECT_EQ(podman.runner->operations().back(), R"("starting" podman machine start podman-machine-default)");
  // Entry 0 is the failed stop from before, entry 1 the repair's stop and entry 2 its start.
  EXPECT_EQ(podman.runner->operations().at(1), R"("stopping" podman machine stop podman-machine-default)");
  EXPECT_EQ(podman.mark(), OperationMark::None);
}

TEST(MachineEngineOperations, UsageProbe) {
  Operated o(Engine::Colima);
  // Unanswered, the stand-in runs the usage script on this host.
  const MachineResourceUsage usage = testing::run_async(probe_machine_resource_usage(*o.manager));
  // The figures depend on the host, so only relations that hold on any machine are checked.
  EXPECT_GT(usage.memory_total_bytes, 0u);
  EXPECT_GT(usage.disk_total_bytes, 0u);
  EXPECT_LE(usage.memory_used_bytes, usage.memory_total_bytes);
  // df -Pk counts in blocks of 1024 bytes, so the total in bytes must be a multiple of 1024.
  EXPECT_EQ(usage.disk_total_bytes % 1024, 0u);
  // The usage probe publishes no status: the channel is still empty after it.
  EXPECT_FALSE(o.manager->status_channel().current());

  Operated p(Engine::PodmanMachine);
  EXPECT_GT(testing::run_async(probe_machine_resource_usage(*p.manager)).memory_total_bytes, 0u);
  const std::string line = "podman machine ssh podman-machine-default sh -c 'echo ===MEM===; free -b; echo "
                           "===DISK===; df -Pk /'";
  // The exit code is 0, but the memory line is cut short and df printed its heading without a row,
  // so the output is rejected instead of being read as zeros.
  p.f.say(line, "===MEM===\nMem: 1 1\n===DISK===\nFilesystem 1024-blocks Used\n");
  EXPECT_EQ(failure_of(probe_machine_resource_usage(*p.manager)).text, "unrecognized guest resource-usage output");
  p.f.say(line, "ignored output\n", 255, "ssh: connect refused\n");
  EXPECT_EQ(failure_of(probe_machine_resource_usage(*p.manager)).text, "ssh: connect refused");
  // With a failing exit and nothing on stderr the error text stays empty; stdout is not used in
  // its place.
  p.f.say(line, "only output\n", 255);
  EXPECT_EQ(failure_of(probe_machine_resource_usage(*p.manager)).text, "");
  std::filesystem::remove(p.f.tools.dir() / "podman");
  // Compares only the first 21 characters, the fixed part up to and including the space, and
  // leaves the rest of the message open.
  EXPECT_EQ(failure_of(probe_machine_resource_usage(*p.manager)).text.substr(0, 21), "podman CLI not found ");
}

TEST(MachineEngineOperations, OneLifecycleOperationAtATime) {
  Operated o(Engine::PodmanMachine);
  o.f.podman_version();
  o.f.podman_machine("stopped");
  o.f.say("podman machine start podman-machine-default", "", 0, "", 1.0);
  std::exception_ptr first_error;
  ManagedEngineStatus first;
  std::string second;
  testing::run_async([&]() -> asio::awaitable<void> {
    auto started = start_managed_engine(*o.manager);
    // Spawned, not awaited, so that this coroutine can go on to the second start. The handler
    // writes to locals declared outside run_async, which outlive the coroutine.
    asio::co_spawn(co_await asio::this_coro::executor, std::move(started),
                   [&](std::exception_ptr e, ManagedEngineStatus status) {
                     first_error = e;
                     first = std::move(status);
                   });
    // Long enough for the first start to reach its tool, and well short of the second that the
    // tool takes.
    co_await pause(400ms);
    try {
      // Must be refused at once with an error, not queued behind the first start.
      co_await start_managed_engine(*o.manager);
    } catch (const error::CoreApiError& e) {
      second = e.what();
    }
  }());
  EXPECT_EQ(second, "another podman lifecycle operation is already in progress");
  EXPECT_FALSE(first_error);
  EXPECT_EQ(first.state, ManagedEngineState::Idle);
  EXPECT_EQ(first.last_error, std::nullopt);
}

// A resource change of a stopped machine while a repair is held in its stop
// leaves the repair's mark: a start is still refused.
TEST(MachineEngineOperations, ImmediateChangeKeepsAnotherOperationsMark) {
  Operated o(Engine::PodmanMachine);
  o.f.podman_version();
  o.f.podman_machine("stopped");
  // Holds the repair in its stop for 1.5 seconds; the change and the refused start both fall into
  // that time.
  o.f.say("podman machine stop podman-machine-default", "", 0, "", 1.5);
  o.f.say("podman machine start podman-machine-default", "");
  o.f.say("podman machine set --cpus 2 --memory 2048 --disk-size 50 podman-machine-default", "");
  std::exception_ptr repair_error;
  std::string refused;
  std::optional<ManagedEngineStatus> changed;
  testing::run_async([&]() -> asio::awaitable<void> {
    auto repair = repair_managed_engine(*o.manager);
    asio::co_spawn(co_await asio::this_coro::executor, std::move(repair),
                   [&](std::exception_ptr e, ManagedEngineStatus) { repair_error = e; });
    co_await pause(400ms);
    VmResources sizes{2, 2, 50};
    // Without a restart this is no lifecycle operation, so it is accepted while the repair is
    // under way.
    changed = co_await set_managed_engine_resources(*o.manager, sizes, false);
    try {
      co_await start_managed_engine(*o.manager);
    } catch (const error::CoreApiError& e) {
      refused = e.what();
    }
  }());
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->state, ManagedEngineState::Stopping);  // the repair's mark, still set
  EXPECT_EQ(refused, "another podman lifecycle operation is already in progress");
  EXPECT_FALSE(repair_error);
  EXPECT_EQ(o.mark(), OperationMark::None);
  // A line is logged when its run begins, so the set follows the stop although it finishes
  // earlier. The refused start left no line.
  EXPECT_EQ(o.runner->operations(),
            (std::vector<std::string>{
                R"("stopping" podman machine stop podman-machine-default)",
                R"("stopping" podman machine set --cpus 2 --memory 2048 --disk-size 50 podman-machine-default)",
                R"("starting" podman machine start podman-machine-default)"}));
}

}  // namespace
}  // namespace tidewharf::core::managed_engine

namespace tidewharf::core::managed_engine {
namespace {

using namespace asio::experimental::awaitable_operators;

// A Colima VM that is running, with a stop, a forced stop and a start that
// all succeed.
void script_running_colima(const Operated& o) {
  o.f.colima_version();
  o.f.colima_running();
  o.f.say("colima stop default", "");
  o.f.say("colima stop --force default", "");
  o.f.say("colima start default", "");
  // The start with sizes serves the resource change with a restart; the plain one serves the other
  // operations.
  o.f.say("colima start --cpu 2 --memory 4 --disk 60 default", "");
}

// However a begun lifecycle operation fails, by an exception of any type
// where a tool runs, its mark ends with it: the failure reaches the caller
// as it was thrown, it is the engine's last error, and the next operation
// is accepted.
TEST(MachineEngineOperations, EveryLifecycleOperationEndsItsMarkHoweverItFails) {
  using Operation = std::function<asio::awaitable<ManagedEngineStatus>(ManagedEngineManager&)>;
  // One way to fail: fail is thrown when the operation runs line, and text is what must be
  // recorded as the last error.
  struct Case {
    const char* name;
    Operation operation;
    std::string line;
    std::function<void()> fail;
    std::string text;
  };
  // The exceptions range from standard ones to a bare int, which has no message and is therefore
  // recorded as "unknown failure".
  const Case cases[] = {
      {"start", [](ManagedEngineManager& m) { return start_managed_engine(m); }, "colima start default",
       [] { throw std::runtime_error("runner broke"); }, "runner broke"},
      {"stop", [](ManagedEngineManager& m) { return stop_managed_engine(m); }, "colima stop default",
       [] { throw std::system_error(std::make_error_code(std::errc::filename_too_long)); }, "File name too long"},
      {"repair, in its start", [](ManagedEngineManager& m) { return repair_managed_engine(m); }, "colima start default",
       [] { throw 7; }, "unknown failure"},
      {"change with a restart, in its start",
       [](ManagedEngineManager& m) {
         const VmResources sizes{2, 4, 60};
         return set_managed_engine_resources(m, sizes, true);
       },
       "colima start --cpu 2 --memory 4 --disk 60 default", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
  };
  // Each case gets a fresh engine, so a mark or an error left by one cannot affect the next.
  for (const Case& c : cases) {
    Operated o(Engine::Colima);
    script_running_colima(o);
    o.runner->fail_at(c.line, c.fail);
    std::exception_ptr thrown;
    try {
      testing::run_async(c.operation(*o.manager));
    } catch (const error::CoreApiError& e) {
      // A CoreApiError here would mean that the original exception had been wrapped on its way
      // out.
      ADD_FAILURE() << c.name << ": the failure was converted: " << e.what();
    } catch (...) {
      // Catches everything, because the thrown int does not derive from std::exception.
      thrown = std::current_exception();
    }
    ASSERT_TRUE(thrown) << c.name;
    EXPECT_EQ(async::exception_text(thrown), c.text) << c.name;
    EXPECT_EQ(o.mark(), OperationMark::None) << c.name;
    EXPECT_EQ(o.last_error(), c.text) << c.name;

    // Takes the failure away, so that the next start on the same manager can succeed, be accepted
    // and clear the last error.
    o.runner->fail_at("", {});
    const ManagedEngineStatus next = testing::run_async(start_managed_engine(*o.manager));
    EXPECT_EQ(next.state, ManagedEngineState::Running) << c.name;
    EXPECT_EQ(next.last_error, std::nullopt) << c.name;
  }
}

// A start abandoned while its tool runs (its task cancelled) ends its mark
// too.
TEST(MachineEngineOperations, ACancelledOperationEndsItsMark) {
  Operated o(Engine::Colima);
  script_running_colima(o);
  o.f.say("colima start default", "", 0, "", 5.0);
  const auto started = std::chrono::steady_clock::now();
  testing::run_async([&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
    // The || operator cancels the side that loses and resumes only when both have ended, so the
    // start has fully unwound before the record is read.
    co_await (start_managed_engine(*o.manager) || timer.async_wait(asio::use_awaitable));
  }());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(o.mark(), OperationMark::None);
  // Only the presence of an error is checked; its wording is left open.
  EXPECT_TRUE(o.last_error());

  o.f.say("colima start default", "");
  EXPECT_EQ(testing::run_async(start_managed_engine(*o.manager)).state, ManagedEngineState::Running);
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
