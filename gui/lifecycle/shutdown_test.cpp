/*
 * Runs the whole exit sequence over freshly built application state and checks what it leaves
 * behind. Each test sets up just the services it asks about, so the remaining steps meet empty or
 * default state and must pass through without harm. The sequence is run to its end before the
 * assertions read the state, the captured log or the counters. The stream and task test counts
 * through shared atomics, which outlive the coroutine frames that raise them. The proxy test also
 * measures time, because an exit held up by one slow request is the failure it guards against.
 */
#include "gui/lifecycle/shutdown.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/streaming/cancel_signal.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/local_domain_proxy/connections.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::lifecycle {
namespace {

namespace asio = boost::asio;
using test_support::CapturedLog;
using test_support::RuntimeThread;
using testing::RecordingAppHandle;
using testing::TempDir;

TEST(ShutdownServices, StopsTheEndpointOnceAndRemovesIpcJson) {
  TempDir dir("tw-shutdown");
  auto app = std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt);
  const state::AppState state = state::new_app_state();
  const auto file = dir.path() / ipc::kIpcFileName;
  ipc::IpcRuntimeState slot;
  // The lambda is a temporary whose captures the coroutine reads through the closure, so the run
  // has to finish within this statement.
  testing::run_async([&]() -> asio::awaitable<void> {
    // The sequence finds the endpoint only through this slot; a handle kept elsewhere would never
    // be stopped by it.
    ipc::store_ipc_server_handle(slot, co_await ipc::start_ipc_server(app, state));
    EXPECT_TRUE(std::filesystem::exists(file));
    co_await shutdown_services(slot, state);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Taking the handle empties the slot, so a second take shows that the sequence has already
    // claimed it.
    EXPECT_FALSE(ipc::take_ipc_server_handle(slot).has_value());
    // An empty slot: nothing to stop, nothing thrown.
    co_await shutdown_services(slot, state);
  }());
}

TEST(ShutdownServices, EachStepRunsWhateverTheOneBeforeFoundAndWarnsAsItShould) {
  struct Case {
    const char* name;
    bool tunnel_manager;
    bool wsl_runtime;
    // The complete log expected, in order, so an unexpected extra warning fails the case just as a
    // missing one does.
    std::vector<std::string> logged;
  };
  // The first case is the one where a step fails: the tunnel step logs its warning, and the DNS
  // checks below then prove that the later steps still ran.
  const std::vector<Case> cases = {
      {"nothing set up", false, false,
       {"warning|tidewharf_lib|Failed to access tunnel manager during shutdown: Other error: Tunnel manager is not initialized"}},
      {"a tunnel manager without tunnels, no WSL runtime", true, false, {}},
      {"everything", true, true, {}},
  };
  for (const Case& c : cases) {
    TempDir dir("tw-shutdown-steps");
    RuntimeThread runtime;
    state::AppState state = state::new_app_state();
    // Put straight into the map, so that the check for emptied records has something to lose.
    state.dns_records->value["f1"] = {.forwardId = "f1", .domain = "web.default.k8s.local", .localPort = 8080};
    // A responder on a port the system picks, serving one name.
    state.dns_service = std::make_shared<services::DnsService>(0);
    runtime.run(state.dns_service->register_name("k8s.local", "f1", "web.default.k8s.local"));
    // The responder has to be up beforehand, or finding it stopped afterwards would prove nothing.
    runtime.run(state.dns_service->ensure_running());
    // With the slot left empty, the lookup in close_all_tunnels throws a CommandError, which
    // becomes the warning of the first case.
    if (c.tunnel_manager) {
      state.tunnel_manager_slot->value.emplace(
          core::tunnel::TunnelManagerConfig{.bin_dir = dir.path() / "bin", .store_path = dir.path() / "tunnels.json"});
    }
    // Declared outside the branch because the monitors are counted through it again after the
    // shutdown.
    std::optional<state::WslRuntime> wsl;
    if (c.wsl_runtime) {
      wsl.emplace(core::wsl::WslRuntimeConfig{dir.path(), "", core::wsl::test::quick_wsl_timings()},
                  std::make_shared<core::wsl::test::FakeDistro>());
      runtime.run(state::set_wsl_runtime(state, *wsl));
      runtime.run(core::wsl::restart_wsl_health_monitor(*wsl));
      // Stops the test here if no monitor runs, since the count of zero expected later would then
      // be met without any stop.
      ASSERT_EQ(core::wsl::running_wsl_health_monitors(*wsl), 1);
    }
    ipc::IpcRuntimeState no_endpoint;
    // Begins after the set-up, so that only the shutdown's own lines are compared.
    CapturedLog log({"tidewharf_lib"});
    runtime.run(shutdown_services(no_endpoint, state));
    EXPECT_EQ(log.lines(), c.logged) << c.name;
    EXPECT_TRUE(state.dns_records->value.empty()) << c.name;
    EXPECT_FALSE(runtime.run(state.dns_service->is_running())) << c.name;
    EXPECT_FALSE(runtime.run(services::dns_service_snapshot(*state.dns_service))) << c.name;
    if (wsl) {
      // Told to stop; nothing waits for it.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Looks every 10 ms for at most 5 s: a monitor that is slow to end still passes, and one
      // that never ends fails the expectation below instead of hanging the test.
      while (core::wsl::running_wsl_health_monitors(*wsl) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(core::wsl::running_wsl_health_monitors(*wsl), 0) << c.name;
    }
  }
}

// Counts, as its frame goes, that a task let go of what it held.
struct HeldUntilEnd {
  // Shared with the test, so the counter is still there however late the frame is destroyed.
  std::shared_ptr<std::atomic<int>> ended;
  // Runs when the coroutine returns, when an exception unwinds it and when its suspended frame is
  // destroyed, so each way of ending a task is counted.
  ~HeldUntilEnd() { ++*ended; }
};

// Stands for a task that never ends by itself: the wait is 24 hours, so within a test only
// cancellation or the destruction of the frame ends it. The count depends on the body having
// begun, because `held` does not exist before that.
asio::awaitable<void> sleep_on(std::shared_ptr<std::atomic<int>> ended) {
  HeldUntilEnd held{std::move(ended)};
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(24));
  co_await timer.async_wait(asio::use_awaitable);
}

// A stream's task that ends by its own stop, with a last write, as the
// engine-events monitors flush theirs.
asio::awaitable<void> stream_until_stopped(core::streaming::CancelReceiver stop, std::shared_ptr<std::atomic<int>> flushed) {
  // The line after this wait is reached only if the stop is heard; a task cut off while waiting
  // leaves `flushed` at 0.
  co_await stop.wait();
  ++*flushed;
}

// Two long tasks and one deaf stream sleep for a day, and one polite stream listens for its stop.
// The deaf one is given up only after kStreamStopGrace, 2000 ms, so the test takes about two
// seconds.
TEST(ShutdownServices, EndsTheSetUpsLongTasksAndEveryStreamBeforeItReturns) {
  RuntimeThread runtime;
  const state::AppState state = state::new_app_state();
  auto ended = std::make_shared<std::atomic<int>>(0);
  auto flushed = std::make_shared<std::atomic<int>>(0);
  state.long_tasks->spawn(runtime.executor(), sleep_on(ended), "backend_events_monitor_task");
  state.long_tasks->spawn(runtime.executor(), sleep_on(ended), "idle_forward_client_cleanup");
  runtime.run([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    // The signal is split: the registry keeps the sender and fires it at shutdown, and the task
    // holds the receiver.
    core::streaming::CancelSignal polite = core::streaming::make_cancel_signal(executor);
    co_await state.stream_registry->register_stream(streams::build_stream_key("events-backend", "LOCALHOST"),
                                                     std::move(polite.sender));
    state.stream_registry->spawn_task(executor, stream_until_stopped(std::move(polite.receiver), flushed),
                                      "backend events monitor LOCALHOST");
    // Registered, but deaf to its stop: cut off once the grace is over.
    core::streaming::CancelSignal deaf = core::streaming::make_cancel_signal(executor);
    // The receiver is handed to no task and goes with this coroutine's frame, so firing the sender
    // reaches nobody.
    co_await state.stream_registry->register_stream(streams::build_stream_key("logs", "c1"), std::move(deaf.sender));
    state.stream_registry->spawn_task(executor, sleep_on(ended), "stream pump logs/c1");
  }());
  ipc::IpcRuntimeState no_endpoint;
  CapturedLog log({"tidewharf_lib"});
  runtime.run(shutdown_services(no_endpoint, state));
  // Three is the two long tasks plus the deaf stream; the polite stream counts in `flushed`
  // instead.
  EXPECT_EQ(ended->load(), 3) << "every task's frame is gone when the sequence ends";
  EXPECT_EQ(flushed->load(), 1) << "the stream that heard its stop ended its own way";
  EXPECT_TRUE(state.long_tasks->running().empty());
  // Only lines about tasks that outlived their bound are refused. The log is not empty here, as no
  // tunnel manager was set and that step warns.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("still running"), std::string::npos) << line;
}

TEST(ShutdownServices, AProxyHeldUpByASlowRequestIsAbortedWithinAboutASecondAndAHalf) {
  namespace proxy = local_domain_proxy;
  proxy::test_support::Backend slow("slow");
  proxy::test_support::ProxyRun run({proxy::test_support::ready_domain("slow", "slow")});
  run.inspector().set("slow", proxy::test_support::published_on(slow.port()));
  // Declared after `run` and so destroyed before it, which matters because its proxy pointer is
  // set below without ownership.
  state::AppState state = state::new_app_state();
  // The run owns the proxy; the state only points at it.
  state.local_domain_proxy = std::shared_ptr<proxy::LocalDomainProxy>(std::shared_ptr<void>(), &run.proxy());
  // The client blocks until it gets an answer, so it needs a thread of its own while the shutdown
  // runs.
  auto request = std::async(std::launch::async, [&] {
    return proxy::test_support::run_command("curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -H "
                                            "'Host: slow.tidewharf.localhost' http://127.0.0.1:" +
                                            std::to_string(run.port()) + "/");
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    auto current = run.state();
    // The shutdown may start only once the proxy holds the connection; otherwise there would be no
    // request in progress to abort.
    if (current.server && current.server->connections->size() >= 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ipc::IpcRuntimeState no_endpoint;
  const auto started = std::chrono::steady_clock::now();
  run.run([&]() -> asio::awaitable<void> { co_await shutdown_services(no_endpoint, state); });
  // The limit is the proxy's bound of about 1.5 s plus 100 ms for everything else, as the whole
  // sequence is timed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1600));
  // Waits for the client to end; the aborted request is still answered, with a 502, rather than
  // left hanging.
  EXPECT_EQ(request.get(), "502");
  EXPECT_EQ(run.state().runtime, core::local_domain::LocalDomainRuntimeState::Idle);
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
