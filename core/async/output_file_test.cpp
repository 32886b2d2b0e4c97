#include "core/async/output_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/temporary_file.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The flush of the commit, held by the test: the commit is between its
// flush and its rename until the test lets it go.
struct HeldCommit {
  static inline std::promise<void>* reached = nullptr;
  static inline std::shared_future<void> go_on;

  HeldCommit() {
    reached = &reached_;
    go_on = go_on_.get_future().share();
    platform::detail::before_rename_hook = [](const fs::path&) {
      reached->set_value();
      go_on.wait();
    };
  }
  ~HeldCommit() { platform::detail::before_rename_hook = nullptr; }
  bool wait_reached() { return reached_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
  void release() { go_on_.set_value(); }

  std::promise<void> reached_;
  std::promise<void> go_on_;
};

std::size_t names_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// A caller given up before the rename leaves the path as it was and no
// temporary beside it: cancelled while the flush runs, or already before
// the commit began (whether or not its waits throw on a cancellation). Not
// given up, the file is replaced.
TEST(OutputFile, ACommitWhoseCallerGaveUpBeforeTheRenameLeavesThePathAsItWas) {
  enum class Cancel { Never, DuringTheFlush, BeforeTheCommit };
  const struct {
    const char* what;
    Cancel cancel;
    bool throwing;  // whether the caller's waits throw once it is cancelled
    int error;      // the commit's failure: 0 none, else the errno, or -1 for the cancellation itself
  } cases[] = {
      {"never given up", Cancel::Never, true, 0},
      {"given up during the flush", Cancel::DuringTheFlush, true, ECANCELED},
      {"given up before the commit", Cancel::BeforeTheCommit, true, -1},
      {"given up before the commit, not throwing", Cancel::BeforeTheCommit, false, ECANCELED},
  };
  for (const auto& c : cases) {
    testing::TempDir dir("tw-output");
    const fs::path target = dir / "out.log";
    std::ofstream(target) << "the user's own";
    HeldCommit held;
    asio::io_context io;
    asio::cancellation_signal signal;
    std::exception_ptr failure;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await asio::this_coro::throw_if_cancelled(c.throwing);
          auto opening = OutputFile::open(target, OutputFile::Options{});
          OutputFile file = co_await std::move(opening);
          auto writing = file.write("the new content");
          co_await std::move(writing);
          if (c.cancel == Cancel::BeforeTheCommit) signal.emit(asio::cancellation_type::terminal);
          auto committing = file.commit();
          co_await std::move(committing);
        },
        asio::bind_cancellation_slot(signal.slot(), [&failure](std::exception_ptr e) { failure = e; }));
    std::thread runner([&io] { io.run(); });
    if (c.cancel != Cancel::BeforeTheCommit || !c.throwing) {
      EXPECT_TRUE(held.wait_reached()) << c.what;
    }
    if (c.cancel == Cancel::DuringTheFlush) testing::cancel_on(io, signal);
    held.release();
    runner.join();

    if (c.error == 0) {
      EXPECT_FALSE(failure) << c.what;
      EXPECT_EQ(testing::read_file(target), "the new content") << c.what;
    } else {
      ASSERT_TRUE(failure) << c.what;
      try {
        std::rethrow_exception(failure);
      } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code().value(), c.error) << c.what << ": " << e.what();
      } catch (const boost::system::system_error& e) {
        EXPECT_EQ(c.error, -1) << c.what << ": " << e.what();
        EXPECT_EQ(e.code(), asio::error::operation_aborted) << c.what;
      }
      EXPECT_EQ(testing::read_file(target), "the user's own") << c.what;
    }
    EXPECT_EQ(names_in(dir.path()), 1u) << c.what << ": a temporary was left beside the path";
  }
}

}  // namespace
}  // namespace tidewharf::core::async
