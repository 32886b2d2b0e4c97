#include "daemon/main_wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/backend_host/lifecycle.hpp"
#include "testing/async.hpp"

namespace tidewharf::daemon {
namespace {

// A server task that has ended already.
class EndedServer final : public BackendServer {
 public:
  void shutdown() override {}
  boost::asio::awaitable<ServerCompletion> completion() override { co_return ServerCompletion{}; }
  boost::asio::awaitable<std::optional<ServerCompletion>> completion_within(
      std::chrono::steady_clock::duration) override {
    co_return ServerCompletion{};
  }
};

// Idle (a zero timeout with nothing open) and the server's end are both
// ready at once: over a few waits each of them is reported, since the wait
// starts its look from a random branch rather than a fixed one.
TEST(MainWait, NoBranchWinsEveryTimeWhenTwoAreReady) {
  std::set<WaitOutcome::Kind> seen;
  for (int i = 0; i < 80 && seen.size() < 2; ++i) {
    core::backend_host::DaemonLifecycle lifecycle(std::chrono::nanoseconds(0));
    EndedServer server;
    seen.insert(testing::run_async(wait_for_shutdown_signal(lifecycle, server)).kind);
  }
  EXPECT_EQ(seen, (std::set<WaitOutcome::Kind>{WaitOutcome::Kind::IdleTimeout, WaitOutcome::Kind::ServerExited}));
}

}  // namespace
}  // namespace tidewharf::daemon
