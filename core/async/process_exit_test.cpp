#include "core/async/process_exit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/async/blocking.hpp"
#include "core/async/work_in_flight.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A caller on `io` that hands over a blocking step lasting `step`.
void start_step(asio::io_context& io, std::chrono::milliseconds step) {
  asio::co_spawn(
      io,
      [step]() -> asio::awaitable<void> {
        co_await run_blocking([step] {
          std::this_thread::sleep_for(step);
          return true;
        });
      },
      asio::detached);
  io.poll();
}

// Each case runs in a child of its own: the exit is what is tested.
class ProcessExit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A step that outlasts the deadline would hold a normal exit for good (the
// static pool joins its thread) and post its completion to an executor
// already gone: the process ends there with the code, and says why.
TEST_F(ProcessExit, EndsTheProcessWithItsCodeWhenAStepOutlivesTheDeadline) {
  EXPECT_EXIT(
      {
        auto* io = new asio::io_context;
        start_step(*io, 24h);
        exit_unless_work_ends(7, std::chrono::steady_clock::now() + 200ms);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(7), "blocking steps still running at exit");
}

// Work that ends before the deadline is waited for; the program then exits
// as usual, its executor and the static pools let go. A helper that
// returned without waiting would leave the step in flight (code 4).
TEST_F(ProcessExit, ReturnsOnceTheWorkHasEndedSoTheProgramExitsAsUsual) {
  EXPECT_EXIT(
      {
        asio::io_context io;
        start_step(io, 300ms);
        exit_unless_work_ends(7, std::chrono::steady_clock::now() + 60s);
        if (work_in_flight() != 0) std::_Exit(4);
        io.run();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace tidewharf::core::async
