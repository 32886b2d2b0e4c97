/*
 * Exercises the tool runner, the tool finder, the socket test and tail_lines against real
 * processes and sockets. Small shell scripts written into a temporary folder play the tools, and
 * fixed folders keep the lookup away from the PATH of the machine. Scripts that outlive their
 * limit leave their process ids in files, which the tests read afterwards to see that the whole
 * process group is gone. The socket test meets a missing path, a listener that stays silent and a
 * live engine, with time bounds on the first two.
 */
#include "core/managed_engine/runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fstream>
#include <thread>

#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/sized_path.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::managed_engine {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// The stream is a temporary, so the file is written and closed before the next statement. This
// matters because Linux refuses to execute a file that is still open for writing.
void write_tool(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A killed orphan may stay a zombie here (PID 1 need not reap): that is gone.
bool process_gone(pid_t pid) {
  // Polls for about one second, 100 times 10 ms, since a killed process does not vanish at the
  // moment of the kill.
  for (int i = 0; i < 100; ++i) {
    if (!platform::process_alive(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// std::stoi stops at the newline that echo adds, and throws when the file holds no number.
pid_t read_pid(const std::filesystem::path& path) { return std::stoi(testing::read_file(path)); }

// `dir` must be declared before `folders`, whose initialiser reads its path. The known folders are
// empty, so a tool is found only if the test wrote it.
struct RunnerFixture {
  testing::TempDir dir{"tw-cli-runner"};
  ToolFolders folders = fixed_tool_folders({dir.path()}, {});

  CliOutcome run(const std::string& tool, std::vector<std::string> args, std::chrono::milliseconds limit) {
    return testing::run_async(run_tool(tool, std::move(args), limit, folders));
  }
};

TEST(MachineToolRunner, OutcomesOfARun) {
  RunnerFixture f;
  // Octal 377 is the byte 0xFF, which UTF-8 never contains, so it comes back as U+FFFD (EF BF BD).
  // The script echoes its arguments to standard error, and its exit code 1 still has to yield an
  // output.
  write_tool(f.dir / "podman", "printf 'out \\377 \\n'; echo \"$*\" >&2; exit 1\n");
  const CliOutcome failed = f.run("podman", {"machine", "list"}, 10s);
  EXPECT_EQ(std::get<CliOutput>(failed), (CliOutput{"out \xEF\xBF\xBD \n", "machine list\n", false}));

  const CliOutcome missing = f.run("colima", {"version"}, 10s);
  ASSERT_TRUE(run_error_of(missing));
  EXPECT_EQ(run_error_of(missing)->kind(), CliRunError::Kind::NotFound);
  EXPECT_EQ(run_error_of(missing)->text(),
            "colima CLI not found on PATH or in known install locations (/usr/local/bin, /opt/homebrew/bin, "
            "/opt/podman/bin, ~/.docker/bin)");

  // The known folders come after the PATH folders; the environment is not read.
  testing::TempDir known("tw-cli-known");
  write_tool(known / "colima", "echo known\n");
  write_tool(f.dir / "colima", "echo path\n");
  const ToolFolders both = fixed_tool_folders({f.dir.path()}, {known.path()});
  EXPECT_EQ(find_tool_path("colima", both), (f.dir / "colima").string());
  EXPECT_EQ(find_tool_path("colima", fixed_tool_folders({}, {known.path()})), (known / "colima").string());
  // A shell is normally on the PATH, so finding none shows that two empty lists really mean
  // nowhere.
  EXPECT_EQ(find_tool_path("sh", fixed_tool_folders({}, {})), std::nullopt);

  // A file that is found but cannot start.
  std::ofstream(f.dir / "broken") << "#!/nonexistent/interpreter\n";
  std::filesystem::permissions(f.dir / "broken", std::filesystem::perms::owner_all);
  const CliOutcome spawn = f.run("broken", {}, 10s);
  ASSERT_TRUE(run_error_of(spawn));
  // Only the start of the text is compared, because the rest is the system's own error message.
  EXPECT_EQ(run_error_of(spawn)->text().rfind("spawn broken: ", 0), 0u) << run_error_of(spawn)->text();
}

TEST(MachineToolRunner, TimeOutsAndAbandonedRunsKillTheGroup) {
  RunnerFixture f;
  // The script records the id of its background sleep and its own id beside itself, then waits.
  // Checking both later tells a kill of the whole group from a kill of the shell alone.
  write_tool(f.dir / "podman", "sleep 30 & echo $! > \"$(dirname \"$0\")/child\"; echo $$ > \"$(dirname \"$0\")/pid\"; "
                               "wait\n");
  const CliOutcome slow = f.run("podman", {"machine", "list"}, 1500ms);
  ASSERT_TRUE(run_error_of(slow));
  EXPECT_EQ(run_error_of(slow)->text(), "podman machine list timed out after 1s");
  EXPECT_TRUE(process_gone(read_pid(f.dir / "pid")));
  EXPECT_TRUE(process_gone(read_pid(f.dir / "child")));

  const CliOutcome bare = f.run("podman", {}, 1000ms);
  EXPECT_EQ(run_error_of(bare)->text(), "podman  timed out after 1s");

  // Dropped by its caller before the limit.
  std::filesystem::remove(f.dir / "pid");
  const auto started = std::chrono::steady_clock::now();
  // The timer ends first, after 500 ms, and the || operator then cancels the run, whose own limit
  // is 60 s. Finishing within 5 s therefore proves that neither that limit nor the 30 s sleep was
  // waited for.
  testing::run_async([&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 500ms);
    std::string tool = "podman";
    std::vector<std::string> no_args;
    co_await (run_tool(std::move(tool), std::move(no_args), std::chrono::milliseconds(60s), f.folders) ||
              timer.async_wait(asio::use_awaitable));
  }());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The old pid file was removed before this run, so the id read here can only come from the
  // abandoned one.
  EXPECT_TRUE(process_gone(read_pid(f.dir / "pid")));
  EXPECT_TRUE(process_gone(read_pid(f.dir / "child")));
}

TEST(MachineToolRunner, TailLines) {
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {"a\r\nb\nc\n", 2, "b\nc"}, {"a\nb", 5, "a\nb"}, {"", 20, ""},        {" \n\t\n", 20, ""},
      {"\n\nx\n\n", 20, "x"},     {"a\n\nb", 2, "\nb"}, {"a\nb\nc", 0, ""},
  };
  for (const auto& [text, n, expected] : cases) EXPECT_EQ(tail_lines(text, n), expected) << text;
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(tail_lines(thirty, kErrorTailLines).substr(0, 8), "line 11\n");
}

// A Unix socket that takes connections into its backlog and never answers.
class SilentListener {
 public:
  explicit SilentListener(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long for sun_path and still ends it with a zero byte.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 8) != 0) {
      throw std::system_error(errno, std::generic_category(), "silent listener");
    }
  }
  ~SilentListener() { ::close(fd_); }

 private:
  int fd_;
};

TEST(MachineSocketProbe, AnswersOnlyForALiveEngine) {
  testing::TempDir dir("tw-sock");
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(testing::run_async(socket_is_live((dir / "missing.sock").string())));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);

  SilentListener silent(dir / "silent.sock");
  started = std::chrono::steady_clock::now();
  // The connection itself succeeds through the backlog, so the full wait for an answer is spent.
  // The bounds of 2.5 s and 4.5 s leave room around the 3 s limit.
  EXPECT_FALSE(testing::run_async(socket_is_live("unix://" + (dir / "silent.sock").string())));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 2500ms);
  EXPECT_LT(waited, 4500ms);

  TIDEWHARF_REQUIRE_ENGINE(engine);
  EXPECT_TRUE(testing::run_async(SystemSocketProbe().is_live(engine.socket_path)));

  // The live engine behind a path of the longest length a socket address
  // holds answers; one byte longer, the same engine is not live, and the
  // test still answers.
  const std::size_t longest = testing::kLongestUnixSocketPath;
  for (const std::size_t length : {longest, longest + 1}) {
    const std::string link = testing::socket_link_of_length(dir / std::to_string(length), length, engine.socket_path);
    // Guards the premise of the case: with a link of any other length the checks below would say
    // nothing about the limit.
    ASSERT_EQ(link.size(), length);
    EXPECT_EQ(testing::run_async(SystemSocketProbe().is_live(link)), length == longest) << link;
    EXPECT_EQ(testing::run_async(socket_is_live("unix://" + link)), length == longest) << link;
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
