#include "forward/own_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/async/work_in_flight.hpp"
#include "testing/async.hpp"

namespace tidewharf::forward {
namespace {

using namespace std::chrono_literals;

// The work runs on a thread of its own and its answer, or its failure,
// comes back to the caller; the thread is the process's, never detached:
// once the answer is in it ends and is joined, and no work is left in
// flight.
TEST(SshThreads, AnAnswerComesBackAndItsThreadIsJoined) {
  const std::size_t before = core::async::work_in_flight();
  const auto caller = std::this_thread::get_id();
  const std::thread::id ran_on = testing::run_async(run_on_own_thread([] { return std::this_thread::get_id(); }));
  EXPECT_NE(ran_on, caller);
  EXPECT_THROW(testing::run_async(run_on_own_thread([]() -> int { throw std::runtime_error("refused"); })),
               std::runtime_error);
  EXPECT_EQ(ssh_threads().wait_ended(10s), 0u);
  EXPECT_EQ(core::async::work_in_flight(), before);
}

}  // namespace
}  // namespace tidewharf::forward
