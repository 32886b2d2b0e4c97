#include "platform/spawn_plan.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::platform {
namespace {

namespace fs = std::filesystem;

// A pipe whose ends no child inherits unless it is handed one.
struct OutputPipe {
  OutputPipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~OutputPipe() {
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // Everything written until the last writer closes.
  std::string read_all() {
    ::close(std::exchange(fds[1], -1));
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  int fds[2] = {-1, -1};
};

int wait_for(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The plan of a shell line with standard output to `out` and standard
// error beside it.
SpawnPlan shell_plan(const std::string& line, const OutputPipe& out) {
  SpawnPlan plan{.program = "/bin/sh",
                 .name = "sh",
                 .argv = {"sh", "-c", line},
                 .env = merged_environment({})};
  plan.streams = {StreamSource::file("/dev/null", O_RDONLY), StreamSource::duplicate(out.fds[1]),
                  StreamSource::duplicate(1)};
  return plan;
}

TEST(SpawnChild, StandardStreamsComeFromWhereThePlanSays) {
  testing::TempDir dir;
  std::ofstream(dir / "in") << "from the file\n";
  std::ofstream(dir / "log") << "before\n";
  OutputPipe out;
  SpawnPlan plan = shell_plan("cat; echo to-out; echo to-err >&2", out);
  plan.streams[0] = StreamSource::file((dir / "in").string(), O_RDONLY);
  EXPECT_EQ(wait_for(spawn_child(plan)), 0);
  EXPECT_EQ(out.read_all(), "from the file\nto-out\nto-err\n")
      << "standard error shares the output's pipe";

  // Appended to a file that exists; a new one is created with the mode.
  for (const auto* name : {"log", "new-log"}) {
    plan.streams[1] =
        StreamSource::file((dir / name).string(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    EXPECT_EQ(wait_for(spawn_child(plan)), 0);
  }
  EXPECT_EQ(testing::read_file(dir / "log"), "before\nfrom the file\nto-out\nto-err\n");
  EXPECT_EQ(testing::read_file(dir / "new-log"), "from the file\nto-out\nto-err\n");
  EXPECT_EQ(fs::status(dir / "new-log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The signal sets of a /proc/PID/status text, by name ("SigBlk", "SigIgn").
std::uint64_t signal_set(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":\t");
  return at == std::string::npos
             ? ~0ULL
             : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

std::uint64_t bit(int sig) { return 1ULL << (sig - 1); }

void count_signal(int) {}

// What the child begins with, in a group or a session of its own: only the
// standard descriptors, its folder, nothing blocked, and SIGPIPE, SIGINT
// and SIGTERM at their defaults whatever we do with them. A signal we
// ignore besides those stays ignored, as across an exec.
TEST(SpawnChild, BeginsInItsGroupAndFolderWithStandardDescriptorsAndDefaultSignals) {
  testing::TempDir folder("tw-spawn-folder");
  // Descriptors of ours a child could inherit: a low one and a high one.
  int inheritable[2];
  ASSERT_EQ(::pipe(inheritable), 0);
  const int wanted = static_cast<int>(std::min<std::size_t>(900, descriptor_limit() - 1));
  const int high = ::fcntl(inheritable[0], F_DUPFD, wanted);
  ASSERT_GE(high, wanted);

  struct sigaction ignore {
  }, catch_it{}, pipe_before{}, usr2_before{}, int_before{};
  ignore.sa_handler = SIG_IGN;
  catch_it.sa_handler = count_signal;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &pipe_before), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &usr2_before), 0);
  ASSERT_EQ(::sigaction(SIGINT, &catch_it, &int_before), 0);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);

  struct Row {
    ChildGrouping grouping;
    bool leads_session;
  };
  for (const Row row :
       {Row{ChildGrouping::NewGroup, false}, Row{ChildGrouping::NewSession, true}}) {
    SCOPED_TRACE(row.leads_session ? "session" : "group");
    OutputPipe out;
    // The shell lists its own descriptors, then becomes cat, which shows
    // what the shell was given.
    SpawnPlan plan = shell_plan(
        "pwd; ls /proc/$$/fd | tr '\\n' ' '; echo; exec cat /proc/self/stat /proc/self/status",
        out);
    plan.grouping = row.grouping;
    plan.working_dir = folder.path();
    const pid_t pid = spawn_child(plan);
    const std::string text = out.read_all();
    EXPECT_EQ(wait_for(pid), 0);
    std::istringstream lines(text);
    std::string where, descriptors, stat;
    std::getline(lines, where);
    std::getline(lines, descriptors);
    std::getline(lines, stat);
    EXPECT_EQ(where, folder.path().string());
    EXPECT_EQ(descriptors, "0 1 2 ");
    // "pid (cat) state ppid pgrp session ..."
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0, group = 0, session = 0;
    fields >> state >> ppid >> group >> session;
    EXPECT_EQ(group, pid) << stat;
    EXPECT_EQ(session == pid, row.leads_session) << stat;
    EXPECT_EQ(signal_set(text, "SigBlk"), 0ULL) << text;
    const auto ignored = signal_set(text, "SigIgn");
    EXPECT_EQ(ignored & (bit(SIGPIPE) | bit(SIGINT) | bit(SIGTERM)), 0ULL) << text;
    EXPECT_NE(ignored & bit(SIGUSR2), 0ULL) << text;
  }

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &int_before, nullptr);
  ::sigaction(SIGUSR2, &usr2_before, nullptr);
  ::sigaction(SIGPIPE, &pipe_before, nullptr);
  ::close(high);
  ::close(inheritable[0]);
  ::close(inheritable[1]);
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// From here on close_range fails on the calling thread and in the children
// it starts as on a kernel without it (ENOSYS); other threads are not
// filtered. Empty, or why the filter could not be set.
std::string refuse_close_range_on_this_thread() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{.len = static_cast<unsigned short>(std::size(program)), .filter = program};
  // Without privileges a filter needs this; it too holds for this thread only.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return std::string("no new privileges: ") + std::strerror(errno);
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
    return std::string("seccomp filter: ") + std::strerror(errno);
  // A range that ends before it starts: EINVAL where the call runs.
  if (::syscall(SYS_close_range, 4U, 3U, 0U) == 0 || errno != ENOSYS)
    return std::string("close_range still runs: ") + std::strerror(errno);
  return "";
}

// Where close_range is missing or refused, the child still begins with only
// its standard descriptors: a descriptor above the soft limit (one opened
// before the limit was lowered), and more than one read of the descriptor
// listing holds.
TEST(SpawnChild, WithoutCloseRangeTheChildStillBeginsWithOnlyTheStandardDescriptors) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  constexpr int kHigh = 1500;
  constexpr rlim_t kLowered = 1024;
  ASSERT_GT(before.rlim_max, static_cast<rlim_t>(kHigh)) << "the hard limit leaves no room above 1024";
  struct rlimit limit = before;
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  int inheritable[2];
  ASSERT_EQ(::pipe(inheritable), 0);
  std::vector<int> open_ones;
  for (int i = 0; i < 100; ++i) open_ones.push_back(::fcntl(inheritable[0], F_DUPFD, 3));
  open_ones.push_back(::fcntl(inheritable[1], F_DUPFD, kHigh));
  EXPECT_GE(open_ones.back(), kHigh);
  limit.rlim_cur = kLowered;
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  OutputPipe out;
  const SpawnPlan plan = shell_plan("ls /proc/$$/fd", out);
  std::string failure;
  pid_t pid = -1;
  std::thread filtered([&] {
    failure = refuse_close_range_on_this_thread();
    if (!failure.empty()) return;
    try {
      pid = spawn_child(plan);
    } catch (const std::system_error& e) {
      failure = e.what();
    }
  });
  filtered.join();
  ::setrlimit(RLIMIT_NOFILE, &before);
  for (const int fd : open_ones) ::close(fd);
  ::close(inheritable[0]);
  ::close(inheritable[1]);

  ASSERT_EQ(failure, "");
  EXPECT_EQ(out.read_all(), "0\n1\n2\n");
  EXPECT_EQ(wait_for(pid), 0);
}

// Children of ours that have ended and not been collected.
int zombie_children() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (state == 'Z' && ppid == ::getpid()) ++count;
  }
  return count;
}

// Each way a start fails, through each caller: the system's reason for the
// step that failed, named after the program as the caller gave it, and no
// child left behind. A program found later on PATH runs, as exec finds it.
TEST(SpawnChild, StartFailuresCarryTheSystemsReasonThroughEachCaller) {
  testing::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const auto write_tool = [](const fs::path& path, fs::perms perms) {
    { std::ofstream(path) << "#!/bin/sh\nexit 0\n"; }
    fs::permissions(path, perms);
  };
  write_tool(dir / "a" / "tw-tool", fs::perms::owner_read | fs::perms::owner_write);
  write_tool(dir / "a" / "tw-later", fs::perms::owner_read);
  write_tool(dir / "b" / "tw-later", fs::perms::owner_all);
  const std::string path_ab = (dir / "a").string() + ":" + (dir / "b").string() + ":/bin:/usr/bin";

  struct Case {
    std::string what, program;
    std::optional<fs::path> working_dir;
    std::optional<fs::path> output_file;  // spawn_detached only
    std::optional<std::errc> error;       // none: it runs
  };
  const Case cases[] = {
      {"a missing program", "tw-no-such-tool", {}, {}, std::errc::no_such_file_or_directory},
      {"a missing path",
       (dir / "a" / "tw-no-such-tool").string(),
       {},
       {},
       std::errc::no_such_file_or_directory},
      {"a program that cannot be run", "tw-tool", {}, {}, std::errc::permission_denied},
      {"a path that cannot be run",
       (dir / "a" / "tw-tool").string(),
       {},
       {},
       std::errc::permission_denied},
      {"a folder that cannot be run", (dir / "a").string(), {}, {}, std::errc::permission_denied},
      {"a missing working folder",
       "true",
       dir / "no-such-folder",
       {},
       std::errc::no_such_file_or_directory},
      {"an output file in a missing folder",
       "true",
       {},
       dir / "no-such-folder" / "log",
       std::errc::no_such_file_or_directory},
      {"the runnable one later on PATH", "tw-later", dir.path(), {}, std::nullopt},
  };
  using Start = std::function<int(const Case&)>;  // the exit code
  const std::pair<const char*, Start> callers[] = {
      {"run_captured",
       [](const Case& c) {
         return testing::run_async(
                    run_captured({.program = c.program, .working_dir = c.working_dir}))
             .exit_code;
       }},
      {"spawn_detached",
       [](const Case& c) {
         return wait_for(spawn_detached(
             {.argv = {c.program}, .output_file = c.output_file, .working_dir = c.working_dir}));
       }},
  };
  testing::ScopedEnv path("PATH", path_ab);
  const int zombies_before = zombie_children();
  for (const auto& [caller, start] : callers) {
    for (const auto& c : cases) {
      if (c.output_file && std::string(caller) != "spawn_detached") continue;
      SCOPED_TRACE(std::string(caller) + ": " + c.what);
      try {
        EXPECT_EQ(start(c), 0);
        EXPECT_FALSE(c.error) << "it ran";
      } catch (const std::system_error& e) {
        ASSERT_TRUE(c.error) << e.what();
        EXPECT_EQ(e.code(), *c.error) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("cannot start " + c.program + ": ", 0), 0u)
            << e.what();
      }
    }
  }
  EXPECT_EQ(zombie_children(), zombies_before);
}

}  // namespace
}  // namespace tidewharf::platform
