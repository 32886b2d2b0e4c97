#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <boost/asio/system_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <unistd.h>

#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::platform {
namespace {

using testing::run_async;

struct ReadLinesResult {
  std::vector<ChildLine> lines;
  int exit_code = 0;
};

TEST(ChildProcess, CapturesBothOutputsTheExitCodeAndOurEnvironment) {
  ::setenv("TW_CHILD_BASE", "base", 1);
  auto run = run_async(run_captured({.program = "sh",
                                     .args = {"-c", "echo \"$TW_CHILD_BASE $TW_CHILD_SET\"; echo oops >&2; "
                                                    "cat; exit 3"},
                                     .env = {{"TW_CHILD_SET", "set"}}}));
  EXPECT_EQ(run.out, "base set\n");  // `cat` sees a closed standard input
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_EQ(run.exit_code, 3);
}

TEST(ChildProcess, StartFailuresAndSignals) {
  try {
    run_async(run_captured({.program = "tw-no-such-program"}));
    ADD_FAILURE() << "started a program that does not exist";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  auto killed = run_async(run_captured({.program = "sh", .args = {"-c", "kill -9 $$"}}));
  EXPECT_EQ(killed.exit_code, 128 + 9);
  EXPECT_TRUE(find_program("sh"));
  EXPECT_FALSE(find_program("/nonexistent/sh"));
}

// A program that is there but cannot be run fails with the system's own
// reason, found as exec finds it: a runnable file later on PATH still wins.
TEST(ChildProcess, StartFailuresCarryTheSystemsReason) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  const auto write_tool = [](const std::filesystem::path& path, std::filesystem::perms perms) {
    { std::ofstream(path) << "#!/bin/sh\nexit 0\n"; }
    std::filesystem::permissions(path, perms);
  };
  using std::filesystem::perms;
  write_tool(dir / "a" / "tw-tool", perms::owner_read | perms::owner_write);
  write_tool(dir / "b" / "tw-later", perms::owner_all);
  write_tool(dir / "a" / "tw-later", perms::owner_read);
  const std::string path_a = (dir / "a").string();
  const std::string path_ab = path_a + ":" + (dir / "b").string();
  struct Case {
    std::string path_env, program;
    std::optional<std::errc> error;  // none: it runs
  };
  const Case cases[] = {
      {path_a, "tw-tool", std::errc::permission_denied},
      {path_a, (dir / "a" / "tw-tool").string(), std::errc::permission_denied},
      {path_a, "tw-no-such-tool", std::errc::no_such_file_or_directory},
      {path_a, (dir / "a" / "tw-no-such-tool").string(), std::errc::no_such_file_or_directory},
      {path_ab, "tw-later", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv path("PATH", c.path_env);
    try {
      auto run = run_async(run_captured({.program = c.program}));
      EXPECT_FALSE(c.error) << c.program << " ran";
      EXPECT_EQ(run.exit_code, 0) << c.program;
    } catch (const std::system_error& e) {
      ASSERT_TRUE(c.error) << c.program << ": " << e.what();
      EXPECT_EQ(e.code(), *c.error) << c.program << ": " << e.what();
    }
  }
}

TEST(ChildProcess, StartsInItsFolderAndGroupWithDefaultSignals) {
  testing::TempDir folder("tw-child-folder");
  auto where = run_async(run_captured({.program = "/bin/pwd", .working_dir = folder.path()}));
  EXPECT_EQ(where.out, folder.path().string() + "\n");

  // What we ignore or block is ours: the tool starts with nothing of it.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
  auto status = run_async(run_captured({.program = "cat", .args = {"/proc/self/status", "/proc/self/stat"}}));
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &before, nullptr);
  auto signal_set = [&status](const std::string& name) {
    const auto at = status.out.find(name + ":\t");
    return at == std::string::npos ? ~0ULL : std::stoull(status.out.substr(at + name.size() + 2, 16), nullptr, 16);
  };
  EXPECT_EQ(signal_set("SigBlk"), 0ULL) << status.out;
  EXPECT_EQ(signal_set("SigIgn") & (1ULL << (SIGPIPE - 1)), 0ULL) << status.out;
  // The stat line: "pid (cat) state ppid pgrp ...": a group of its own.
  const auto stat = status.out.substr(status.out.rfind("\n", status.out.size() - 2) + 1);
  const auto pid = stat.substr(0, stat.find(' '));
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp;
  fields >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, pid) << stat;
}

// Whether the process is gone (or dead and not yet reaped) within a few
// seconds: the kernel takes a moment to end a killed one.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 || !process_alive(pid)) return true;
    ::usleep(25000);
  }
  return false;
}

// A tool that starts a child of its own that would outlive it, writes both
// pids to `marker` ("tool child"), then waits forever.
ChildCommand tool_with_a_child(const std::filesystem::path& marker) {
  const std::string part = marker.string() + ".part";
  return {.program = "sh",
          .args = {"-c", "sleep 60 & echo $$ $! > " + part + "; mv " + part + " " + marker.string() + "; wait"}};
}

TEST(ChildProcess, ALimitEndsTheRunAndTheToolsChildren) {
  testing::TempDir dir;
  auto marker = dir.path() / "pids";
  auto run = run_async(run_captured_for(tool_with_a_child(marker), std::chrono::milliseconds(300)));
  EXPECT_FALSE(run);
  pid_t tool = 0, grandchild = 0;
  std::istringstream(testing::read_file(marker)) >> tool >> grandchild;
  // The group kill reached the grandchild.
  EXPECT_TRUE(ends_soon(tool));
  EXPECT_TRUE(ends_soon(grandchild));

  auto quick = run_async(run_captured_for({.program = "echo", .args = {"hi"}}, std::chrono::seconds(30)));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->out, "hi\n");
}

// A run its caller abandons (its client gone, a stop) ends the tool and
// whatever the tool started, through either call: nothing goes on unwatched.
TEST(ChildProcess, AnAbandonedRunEndsTheToolAndItsChildren) {
  using Run = std::function<boost::asio::awaitable<void>(ChildCommand)>;
  const std::pair<const char*, Run> calls[] = {
      {"run_captured",
       [](ChildCommand command) -> boost::asio::awaitable<void> {
         auto run = run_captured(std::move(command));
         co_await std::move(run);
       }},
      {"run_captured_for",
       [](ChildCommand command) -> boost::asio::awaitable<void> {
         auto run = run_captured_for(std::move(command), std::chrono::minutes(10));
         co_await std::move(run);
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    const auto marker = dir.path() / "pids";
    const auto run = testing::abandon_when(call(tool_with_a_child(marker)),
                                           [&] { return std::filesystem::exists(marker); });
    ASSERT_TRUE(run.ready) << "the tool did not start its child";
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.failure) << "an abandoned run gave a result";
    pid_t tool = 0, grandchild = 0;
    std::istringstream(testing::read_file(marker)) >> tool >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends_soon(tool));
    const bool child_ended = ends_soon(grandchild);
    EXPECT_TRUE(child_ended) << "the tool's own child still runs";
    if (!child_ended) ::kill(grandchild, SIGKILL);
  }
}

// Reads every line of a child, then its exit code.
ReadLinesResult read_all_lines(const ChildCommand& command);

// A descriptor the caller holds open and inheritable, as the daemon holds
// its sockets and other runs' pipes.
struct OpenOutsidePipe {
  OpenOutsidePipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~OpenOutsidePipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int fds[2] = {-1, -1};
};

// Each way of starting a child lists the child's descriptors: only the
// standard three, whatever the caller has open.
TEST(ChildProcess, ChildrenGetOnlyTheirStandardDescriptors) {
  OpenOutsidePipe outside;
  testing::TempDir dir;
  const std::string list = "ls /proc/$$/fd";
  auto captured = run_async(run_captured({.program = "sh", .args = {"-c", list + "; true"}}));
  EXPECT_EQ(captured.out, "0\n1\n2\n");
  auto lines = read_all_lines({.program = "sh", .args = {"-c", list + "; true"}});
  std::string line_text;
  for (const auto& line : lines.lines) line_text += line.text + " ";
  EXPECT_EQ(line_text, "0 1 2 ");
  auto piped = testing::run_async([&]() -> boost::asio::awaitable<std::string> {
    ChildPipes child(co_await boost::asio::this_coro::executor, {.program = "sh", .args = {"-c", list + "; true"}});
    std::string out = co_await child.read_out();
    co_await child.wait();
    co_return out;
  }());
  EXPECT_EQ(piped, "0\n1\n2\n");

  // The shell's output moved for good, so it keeps no saved copy of its
  // own; the listing appears whole.
  const auto list_into = [&](const std::filesystem::path& file) {
    return "exec > " + file.string() + ".part; " + list + "; mv " + file.string() + ".part " + file.string();
  };
  const auto reaped_list = dir.path() / "reaped";
  const auto detached_list = dir.path() / "detached";
  testing::run_async([&]() -> boost::asio::awaitable<void> {
    spawn_reaped(co_await boost::asio::this_coro::executor,
                 {.program = "sh", .args = {"-c", list_into(reaped_list)}});
    co_return;
  }());
  const pid_t detached = spawn_detached({.argv = {"sh", "-c", list_into(detached_list)}});
  for (int i = 0; i < 400 && !(std::filesystem::exists(reaped_list) && std::filesystem::exists(detached_list)); ++i)
    ::usleep(10000);
  EXPECT_EQ(testing::read_file(reaped_list), "0\n1\n2\n");
  EXPECT_EQ(testing::read_file(detached_list), "0\n1\n2\n");
  for (int i = 0; i < 200 && !reap_child(detached); ++i) ::usleep(10000);
}

// A tool that leaves a background process behind: that process holds none
// of the caller's pipes, so the caller sees their end as soon as its own
// side closes, instead of waiting out the leftover.
TEST(ChildProcess, ABackgroundLeftoverHoldsNoneOfTheCallersPipes) {
  OpenOutsidePipe outside;
  auto run = run_async(run_captured_for(
      {.program = "sh", .args = {"-c", "sleep 30 </dev/null >/dev/null 2>&1 & echo $!"}}, std::chrono::seconds(20)));
  ASSERT_TRUE(run);
  const pid_t leftover = std::stoi(run->out);
  ::close(outside.fds[1]);
  outside.fds[1] = -1;
  pollfd end{.fd = outside.fds[0], .events = POLLIN};
  EXPECT_EQ(::poll(&end, 1, 10000), 1);
  char byte = 0;
  EXPECT_EQ(::read(outside.fds[0], &byte, 1), 0);
  kill_process_tree(leftover);
}

TEST(ChildLines, BothPipesAsLinesThenTheExit) {
  auto result = read_all_lines({.program = "sh", .args = {"-c", "printf 'a\\r\\n\\nb'; printf 'e1\\ne2\\r' >&2; exit 4"}});
  std::vector<std::string> out, err;
  for (const auto& line : result.lines) (line.stream == ChildStream::Out ? out : err).push_back(line.text);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b"}));
  // Only a "\r" before a line feed is taken off.
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2\r"}));
  EXPECT_EQ(result.exit_code, 4);
}

TEST(ChildLines, KillEndsTheGroupAndWaitReportsTheSignal) {
  testing::run_async([]() -> boost::asio::awaitable<void> {
    const ChildCommand sleeper{.program = "sh", .args = {"-c", "echo up; exec sleep 30"}};
    ChildLines child(co_await boost::asio::this_coro::executor, sleeper);
    auto first = co_await child.next();
    EXPECT_EQ(first->text, "up");
    EXPECT_FALSE(child.exited());
    child.kill();
    EXPECT_FALSE(co_await child.next());
    EXPECT_EQ(co_await child.wait(), 128 + 9);
    EXPECT_TRUE(child.exited());
  }());
  const ChildCommand missing{.program = "tw-no-such-program"};
  EXPECT_THROW(ChildLines(boost::asio::system_executor(), missing), std::system_error);
}

ReadLinesResult read_all_lines(const ChildCommand& command) {
  return testing::run_async([&]() -> boost::asio::awaitable<ReadLinesResult> {
    ChildLines child(co_await boost::asio::this_coro::executor, command);
    ReadLinesResult result;
    while (auto line = co_await child.next()) result.lines.push_back(std::move(*line));
    result.exit_code = co_await child.wait();
    co_return result;
  }());
}

}  // namespace
}  // namespace tidewharf::platform
