// The cluster catalogue's k3d run when its call is given up.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/k8s/k8s_ops.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::k8s {
namespace {

namespace asio = boost::asio;
using tidewharf::testing::ScopedEnv;

// Whether the process is gone (or only waits to be reaped).
bool k3d_process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}

TEST(K8sClusterCatalogue, ADroppedCallKillsTheK3dRun) {
  tidewharf::testing::TempDir dir;
  const auto pid_file = dir / "k3d.pid";
  ScopedEnv path("PATH", (tidewharf::testing::source_dir() / "testing/k3d").string() + ":/usr/bin:/bin");
  ScopedEnv mode("TIDEWHARF_K3D_MODE", std::string("hang"));
  ScopedEnv pid_env("TIDEWHARF_K3D_PID", pid_file.string());
  ScopedEnv kubeconfig("KUBECONFIG", (dir / "none").string());

  const auto began = std::chrono::steady_clock::now();
  asio::io_context io;
  bool catalogue_won = true;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer give_up(io);
        // Given up once k3d has started (its pid written), or after 10 s.
        auto started = [&]() -> asio::awaitable<void> {
          for (int i = 0; i < 1000 && !std::filesystem::exists(pid_file); ++i) {
            give_up.expires_after(std::chrono::milliseconds(10));
            co_await give_up.async_wait(asio::use_awaitable);
          }
        };
        auto raced = co_await (list_k8s_clusters() || started());
        catalogue_won = raced.index() == 0;
      },
      asio::detached);
  io.run();
  ASSERT_FALSE(catalogue_won);
  // The call ended with its run, not at the run's own time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  ASSERT_TRUE(std::filesystem::exists(pid_file));
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !(gone = k3d_process_gone(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "k3d " << pid << " still runs";
  if (!gone) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace tidewharf::core::k8s
