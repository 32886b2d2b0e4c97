#include "core/async/special_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/blocking.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/pipe_reading.hpp"
#include "testing/runtime_thread.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::run_async;

// Generous: the tests run in parallel under sanitizers on a loaded machine.
constexpr auto kSpecialPatience = 60s;

fs::path make_fifo(const testing::TempDir& dir, const std::string& name) {
  const fs::path path = dir / name;
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// A character device node of our own (never the system's own /dev/null).
fs::path make_device(const testing::TempDir& dir, const std::string& name, unsigned major, unsigned minor) {
  const fs::path path = dir / name;
  EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, makedev(major, minor)), 0) << path << ": needs root";
  return path;
}

// Whether both pools still take work: a job on each completes.
bool pools_answer() {
  auto check = []() -> asio::awaitable<bool> {
    const int file_work = co_await run_blocking([] { return 1; });
    const int lookup = co_await run_lookup([] { return 2; });
    co_return file_work + lookup == 3;
  };
  auto answered = std::async(std::launch::async, [&] { return run_async(check()); });
  return answered.wait_for(kSpecialPatience) == std::future_status::ready && answered.get();
}

TEST(SpecialFile, APipeWaitsForItsReaderWithoutAThreadAndGetsEveryByte) {
  testing::TempDir dir("tw-special");
  const fs::path fifo = make_fifo(dir, "p");
  const std::string content(3 * 1024 * 1024 + 17, 'x');
  std::atomic<bool> opened{false};
  auto write = [&]() -> asio::awaitable<void> {
    SpecialFile file = co_await SpecialFile::open_for_writing(fifo);
    opened = true;
    // More than the pipe holds: the writes wait for the reader to read.
    co_await file.write_all(content);
  };
  auto writer = std::async(std::launch::async, [&] { run_async(write()); });
  // Nobody reads yet: the open waits, and the pools still take work.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(opened.load());
  EXPECT_TRUE(pools_answer());
  EXPECT_EQ(testing::read_pipe(fifo), content);
  ASSERT_EQ(writer.wait_for(kSpecialPatience), std::future_status::ready);
  writer.get();
}

TEST(SpecialFile, AReaderGoneFailsTheWriteWithoutEndingTheProgram) {
  testing::TempDir dir("tw-special");
  const fs::path fifo = make_fifo(dir, "p");
  std::promise<void> reader_open;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    reader_open.set_value();
    char some[100];
    (void)!::read(fd, some, sizeof some);
    ::close(fd);
  });
  auto write = [&]() -> asio::awaitable<void> {
    SpecialFile file = co_await SpecialFile::open_for_writing(fifo);
    for (int i = 0; i < 1000; ++i) co_await file.write_all(std::string(1024 * 1024, 'y'));
  };
  try {
    run_async(write());
    ADD_FAILURE() << "the writes went on without a reader";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), EPIPE) << e.what();
  }
  reader.join();
}

// A caller that stops waiting (a call abandoned) writes nothing later: the
// reader that comes afterwards finds the pipe without a writer.
TEST(SpecialFile, ACancelledOpenWritesNothingWhenAReaderComesLater) {
  testing::TempDir dir("tw-special");
  const fs::path fifo = make_fifo(dir, "p");
  asio::io_context io;
  bool aborted = false;
  auto given_up = [&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer soon(io, 300ms);
    auto open = [&]() -> asio::awaitable<void> {
      SpecialFile file = co_await SpecialFile::open_for_writing(fifo);
      co_await file.write_all("too late");
    };
    co_await (open() || soon.async_wait(asio::use_awaitable));
  };
  asio::co_spawn(io, given_up(), [&](std::exception_ptr e) { aborted = e == nullptr; });
  io.run();
  EXPECT_TRUE(aborted);
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char byte;
  EXPECT_EQ(::read(fd, &byte, 1), 0) << "something was written after the caller gave up";
  ::close(fd);
}

// How a task on a runtime ended: "ended without an error", its system
// error's text, or "still waiting" once `patience` has run out.
std::string outcome(std::future<void>& task, std::chrono::seconds patience = kSpecialPatience) {
  if (task.wait_for(patience) != std::future_status::ready) return "still waiting";
  try {
    task.get();
    return "ended without an error";
  } catch (const fs::filesystem_error& failure) {
    return failure.code().message();
  }
}

// A runtime's stop ends the waits of its special files, those under way and
// those that only begin after it (an open whose look at the path was still
// queued), and no other runtime's.
TEST(SpecialFile, AStopEndsItsRuntimesWaitsEvenThoseBegunAfterItAndNoOtherRuntimes) {
  testing::TempDir dir("tw-special");
  const fs::path unread = make_fifo(dir, "unread");
  const fs::path unwritten = make_fifo(dir, "unwritten");
  const fs::path other = make_fifo(dir, "other");
  auto open_unread = [&]() -> asio::awaitable<void> { co_await SpecialFile::open_for_writing(unread); };
  auto read_from = [](fs::path path) -> asio::awaitable<void> {
    SpecialFile file = co_await SpecialFile::open_for_reading(path);
    char some[16];
    co_await file.read_some(some, sizeof some);
  };
  testing::RuntimeThread stopping;
  testing::RuntimeThread going_on;
  auto writer = stopping.start(open_unread());
  auto reader = stopping.start(read_from(unwritten));
  std::string heard;
  auto read_all = [&heard](fs::path path) -> asio::awaitable<void> {
    SpecialFile file = co_await SpecialFile::open_for_reading(path);
    char buffer[64];
    for (std::size_t n; (n = co_await file.read_some(buffer, sizeof buffer)) > 0;) heard.append(buffer, n);
  };
  auto elsewhere = going_on.start(read_all(other));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(outcome(writer, 0s), "still waiting");
  EXPECT_EQ(outcome(reader, 0s), "still waiting");

  stop_special_file_waits(stopping.executor());
  EXPECT_EQ(outcome(writer), "Operation canceled");
  EXPECT_EQ(outcome(reader), "Operation canceled");
  // Waits that begin after the stop end at once: nothing is left to end them.
  auto late_writer = stopping.start(open_unread());
  auto late_reader = stopping.start(read_from(unwritten));
  EXPECT_EQ(outcome(late_writer), "Operation canceled");
  EXPECT_EQ(outcome(late_reader), "Operation canceled");

  // The other runtime's read still waits for its writer, and gets its words.
  EXPECT_EQ(outcome(elsewhere, 0s), "still waiting");
  {
    const int fd = ::open(other.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::write(fd, "late words", 10), 10);
    ::close(fd);
  }
  EXPECT_EQ(outcome(elsewhere), "ended without an error");
  EXPECT_EQ(heard, "late words");
}

TEST(SpecialFile, CharacterDevicesAreReadAndWrittenInPlaceAndOtherKindsRefused) {
  testing::TempDir dir("tw-special");
  const fs::path null_device = make_device(dir, "null", 1, 3);
  const fs::path zero_device = make_device(dir, "zero", 1, 5);
  // A node whose driver this system does not have.
  const fs::path absent_device = make_device(dir, "absent", 240, 77);
  { std::ofstream(dir / "file") << "a regular file"; }

  auto write_then_read = [&]() -> asio::awaitable<std::string> {
    SpecialFile sink = co_await SpecialFile::open_for_writing(null_device);
    co_await sink.write_all(std::string(5 * 1024 * 1024, 'z'));
    SpecialFile zeros = co_await SpecialFile::open_for_reading(zero_device);
    std::string got(8, 'x');
    got.resize(co_await zeros.read_some(got.data(), got.size()));
    co_return got;
  };
  EXPECT_EQ(run_async(write_then_read()), std::string(8, '\0'));
  struct stat st {};
  ASSERT_EQ(::stat(null_device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the node was replaced";

  const std::pair<fs::path, int> refused[] = {
      {absent_device, ENXIO},
      {dir / "file", EINVAL},
      {dir.path(), EISDIR},
      {dir / "missing", ENOENT},
  };
  for (const auto& [path, error] : refused) {
    const fs::path target = path;
    auto open = [&]() -> asio::awaitable<void> { co_await SpecialFile::open_for_writing(target); };
    try {
      run_async(open());
      ADD_FAILURE() << target << " opened";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), error) << target << ": " << e.what();
    }
  }
  EXPECT_TRUE(is_pipe_or_character_device(null_device));
  EXPECT_TRUE(is_pipe_or_character_device(make_fifo(dir, "p")));
  EXPECT_FALSE(is_pipe_or_character_device(dir / "file"));
  EXPECT_FALSE(is_pipe_or_character_device(dir.path()));
  EXPECT_FALSE(is_pipe_or_character_device(dir / "missing"));
}

}  // namespace
}  // namespace tidewharf::core::async
