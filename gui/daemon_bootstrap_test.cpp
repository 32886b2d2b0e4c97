// The bootstrap against this build's daemon, started for real on a
// temporary data folder.
#include "gui/daemon_bootstrap.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "core/error/command_error.hpp"
#include "gui/daemon_folder_test_support.hpp"
#include "gui/state/daemon_access.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/seeded_tasks.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::error::CommandError;
using testing::run_async;

using test_support::DaemonFolder;

TEST(DaemonBootstrap, ColdStartServesTheGivenFolderWhateverTheCallersEnvironment) {
  DaemonFolder folder;
  testing::TempDir elsewhere;
  // Points the variable at a second folder, so the test fails if the daemon follows the inherited
  // environment instead of the folder it was given.
  testing::ScopedEnv other("TIDEWHARF_APP_DATA_DIR", elsewhere.path().string());
  const auto start = std::chrono::steady_clock::now();
  auto client = run_async(bootstrap_daemon(*folder.app(), folder.path()));
  ASSERT_TRUE(client);
  folder.adopt(*client);
  // The extra second leaves room for the last probe and pause, which may end after the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDaemonReadyLimit + 1s);
  EXPECT_TRUE(fs::exists(folder.discovery()));
  EXPECT_FALSE(fs::exists(elsewhere / kDaemonDiscoveryFile));
  EXPECT_EQ(load_ipc_discovery(folder.discovery()).port, client->endpoint().port);

  // A running daemon is found, nothing started.
  auto again = run_async(bootstrap_daemon(*folder.app(), folder.path()));
  // The same pid shows that the second call reached the first daemon.
  EXPECT_EQ(again->endpoint().pid, client->endpoint().pid);
}

// Each text stops the probe in its own way: the first names a port where the ping fails, the
// second a port above 65535, the third lacks a field.
TEST(DaemonBootstrap, AnUnusableDiscoveryFileStartsADaemon) {
  const std::string cases[] = {
      R"({"version":1,"pid":1,"port":1,"token":"t","startedAt":"x"})",      // nothing listens
      R"({"version":1,"pid":1,"port":70000,"token":"t","startedAt":"x"})",  // no such port
      R"({"version":1,"pid":1,"port":1,"token":"t"})",                      // no startedAt
  };
  for (const auto& text : cases) {
    // A new folder for each case, so that no case finds the daemon of the one before.
    DaemonFolder folder;
    folder.write_discovery(text);
    auto client = run_async(bootstrap_daemon(*folder.app(), folder.path()));
    ASSERT_TRUE(client) << text;
    folder.adopt(*client);
    // Port 1 is what the first and third texts name, so another port shows that the client came
    // from the file the new daemon wrote.
    EXPECT_NE(client->endpoint().port, 1) << text;
  }
}

TEST(DaemonBootstrap, ExecutableErrors) {
  testing::TempDir dir;
  testing::RecordingAppHandle app(dir.path(), std::nullopt);
  {
    // The variable is taken unchecked, so the missing program gets past the search and fails at
    // the start: Spawn is expected, not ExecutableNotFound.
    testing::ScopedEnv bin("TIDEWHARF_DAEMON_BIN", (dir / "missing-daemon").string());
    try {
      run_async(bootstrap_daemon(app, dir.path()));
      ADD_FAILURE() << "started a missing program";
    } catch (const DaemonBootstrapError& e) {
      EXPECT_EQ(e.kind(), DaemonBootstrapError::Kind::Spawn);
      EXPECT_TRUE(std::string(e.what()).starts_with("daemon spawn failed: ")) << e.what();
    }
  }
  testing::ScopedEnv unset("TIDEWHARF_DAEMON_BIN", std::nullopt);
  // The test program's folder holds the built daemon: the bundled copy wins
  // when the resources have one.
  fs::create_directories(dir / "binaries");
  // Any file will do here, since the search tests only that the path exists and the test never
  // starts it.
  fs::copy_file("/bin/true", dir / kBundledDaemon);
  testing::RecordingAppHandle bundled(dir.path(), dir.path());
  EXPECT_EQ(locate_daemon_executable(bundled), dir / kBundledDaemon);
  // This handle was made without a resource folder, so the search falls through to the daemon
  // beside the test program. That one exists during the check above as well, which is what makes
  // that check one of precedence.
  EXPECT_EQ(locate_daemon_executable(app), testing::program_path("tidewharf-daemon"));
}

TEST(DaemonAccess, WithoutAContextNothingIsStarted) {
  state::AppState state = state::new_app_state();
  try {
    run_async(state::daemon_client(state));
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::DaemonUnavailable);
    ASSERT_TRUE(e.text());
    EXPECT_EQ(*e.text(), "daemon bootstrap context is not initialized");
  }
}

TEST(DaemonAccess, TwoCallersShareOneBootstrap) {
  DaemonFolder folder;
  state::AppState state = state::new_app_state();
  // Only stores what a bootstrap needs; the first daemon_client call has to do the starting.
  run_async(state::set_daemon_bootstrap_context(state, folder.app(), folder.path()));
  boost::asio::io_context io;
  state::DaemonClientHandle first, second;
  // The closure must keep its name and outlive io.run(): a coroutine lambda reads its captures
  // through the closure object, which a temporary would not keep alive.
  auto get = [&](state::DaemonClientHandle& out) -> boost::asio::awaitable<void> {
    out = co_await state::daemon_client(state);
  };
  boost::asio::co_spawn(io, get(first), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  // Both coroutines are queued before the loop runs, so the second asks for the client while the
  // first is still waiting for its daemon.
  boost::asio::co_spawn(io, get(second), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  io.run();
  ASSERT_TRUE(first && second);
  folder.adopt(*first);
  EXPECT_EQ(first, second) << "the second caller takes the client the first stored";
  EXPECT_EQ(run_async(state::daemon_client(state)), first);
}

TEST(DaemonAccess, ACallAfterTheDaemonsIdleExitFindsANewOne) {
  DaemonFolder folder;
  testing::disable_seeded_tasks(folder.path());
  testing::ScopedEnv idle("TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "300");
  state::AppState state = state::new_app_state();
  run_async(state::daemon_bootstrap_task(state, folder.app(), folder.path()));
  state::DaemonClientHandle stored = run_async(state::daemon_client(state));
  ASSERT_TRUE(stored);
  // Adopted although it should leave by itself, so that the folder still ends it when the idle
  // exit fails.
  folder.adopt(*stored);
  const auto pid = static_cast<pid_t>(stored->endpoint().pid);
  // Waits up to 30 seconds, 3000 turns of 10 ms. Reaping matters because an exited child keeps its
  // pid until its parent collects it.
  for (int i = 0; i < 3000 && !platform::reap_child(pid); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(platform::process_alive(pid)) << "the daemon did not leave when idle";

  std::function<boost::asio::awaitable<ipc::PingResponse>(const core::rpc::DaemonClient&)> ping =
      [](const core::rpc::DaemonClient& c) { return core::rpc::ping_daemon_endpoint(c); };
  // The stored client still names the daemon that has left, so this call can succeed only by way
  // of a new one.
  run_async(state::call_daemon(state, ping));
  state::DaemonClientHandle fresh = run_async(state::daemon_client(state));
  folder.adopt(*fresh);
  EXPECT_NE(fresh, stored);
  // A new handle alone could be a second client of the same daemon; the different pid shows a new
  // process.
  EXPECT_NE(fresh->endpoint().pid, stored->endpoint().pid);
}

}  // namespace
}  // namespace tidewharf::gui
