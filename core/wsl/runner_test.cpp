#include "core/wsl/commands.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/scripted_wsl_tools.hpp"

namespace tidewharf::core::wsl {
namespace {

using testing::run_async;
using testing::ScriptedToolAnswer;
using testing::ScriptedWslTools;

WslRuntime runtime_over(const ScriptedWslTools& tools) {
  return WslRuntime({"/nonexistent", "", {}}, std::make_shared<SystemWslCommandRunner>(tools.dir()));
}

// A process's command line; empty once it has gone (its /proc entry then
// fails its reads with ESRCH, which the stream library would throw).
std::string command_line(const std::filesystem::path& process) {
  const int fd = ::open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Processes whose command line mentions the folder, other than ourselves.
int processes_mentioning(const std::filesystem::path& folder) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    found += command_line(entry.path()).find(folder.string()) != std::string::npos;
  }
  return found;
}

TEST(WslRunner, DecodesEachToolsOutputAndLogsTheLines) {
  ScriptedWslTools tools;
  tools.answer("wsl -l -q", {.out = "\r\nUbuntu\r\ntidewharf-backend\r\n", .encoding = ScriptedToolAnswer::Encoding::Utf16Bom});
  tools.answer("wsl -d tidewharf-backend -- docker version --format {{.Server.Version}}", {.out = "27.1.0\n"});
  const auto runtime = runtime_over(tools);
  const auto listing = run_async(run_wsl_command(runtime, "wsl", {"-l", "-q"}, std::chrono::seconds(5)));
  EXPECT_TRUE(listing.success);
  EXPECT_EQ(listing.stdout_text, "Ubuntu\r\ntidewharf-backend");
  EXPECT_EQ(run_async(run_in_wsl_distro_with_timeout(runtime, {"docker", "version", "--format", "{{.Server.Version}}"},
                                                     std::chrono::seconds(5))),
            "27.1.0");
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{
                               "wsl -l -q", "wsl -d tidewharf-backend -- docker version --format {{.Server.Version}}"}));
}

TEST(WslRunner, NonZeroExitIsNoError) {
  ScriptedWslTools tools;
  tools.answer("wsl -d tidewharf-backend -- pgrep -x dockerd", {.out = "", .err = "none\n", .exit = 1});
  const auto runtime = runtime_over(tools);
  EXPECT_EQ(run_async(run_in_wsl_distro_with_timeout(runtime, {"pgrep", "-x", "dockerd"}, std::chrono::seconds(5))),
            std::nullopt);
  run_async(run_in_wsl_distro(runtime, {"pgrep", "-x", "dockerd"}));
  EXPECT_FALSE(run_async(wsl_command_succeeds(runtime, "wsl", wsl_distro_args({"pgrep", "-x", "dockerd"}),
                                              std::chrono::seconds(5))));
  const auto out = run_async(run_wsl_command(runtime, "wsl", wsl_distro_args({"pgrep", "-x", "dockerd"}),
                                             std::chrono::seconds(5)));
  EXPECT_EQ(out.stderr_text, "none");
}

TEST(WslRunner, HangIsKilledAtItsLimitWithNothingLeft) {
  ScriptedWslTools tools;
  tools.answer("wsl -l -q", {.hang = true});
  const auto runtime = runtime_over(tools);
  const auto started = std::chrono::steady_clock::now();
  try {
    run_async(run_wsl_command(runtime, "wsl", {"-l", "-q"}, std::chrono::milliseconds(1000)));
    ADD_FAILURE() << "no time-out";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.code(), "other_error");
    EXPECT_EQ(std::string(e.what()), "command timed out after 1s: wsl -l -q");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(processes_mentioning(tools.dir()), 0);
  EXPECT_FALSE(run_async(wsl_command_succeeds(runtime, "wsl", {"-l", "-q"}, std::chrono::milliseconds(300))));
}

TEST(WslRunner, LargeOutputNeverStalls) {
  ScriptedWslTools tools;
  tools.answer("wsl -d tidewharf-backend -- cat big", {.out = "head ", .err = std::string(200000, 'e'), .big = true});
  const auto out = run_async(run_wsl_command(runtime_over(tools), "wsl", wsl_distro_args({"cat", "big"}),
                                             std::chrono::seconds(20)));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.stdout_text.size(), 5 + (1u << 20));
  EXPECT_EQ(out.stderr_text.size(), 200000u);
}

TEST(WslRunner, ToolsComeFromTheFolderOnly) {
  ScriptedWslTools tools;
  std::filesystem::remove(tools.dir() / "sc");
  const auto runtime = runtime_over(tools);
  const auto io_text = [&](const WslRuntime& rt, const char* program) {
    try {
      run_async(run_wsl_command(rt, program, {"query", "vmcompute"}, std::chrono::seconds(5)));
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.code(), "io_error");
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string missing = io_text(runtime, "sc");
  EXPECT_TRUE(missing.starts_with("cannot run sc: ")) << missing;
  EXPECT_EQ(missing.find(tools.dir().string()), std::string::npos) << "the bare program is named";
  const WslRuntime unset({"/nonexistent", "", {}}, std::make_shared<SystemWslCommandRunner>(std::nullopt));
  EXPECT_TRUE(io_text(unset, "wsl").starts_with("cannot run wsl: ")) << io_text(unset, "wsl");
  EXPECT_FALSE(run_async(wsl_command_succeeds(unset, "wsl", {"--status"}, std::chrono::seconds(1))));
}

TEST(WslRunner, DetachedLaunchIsLoggedAndReaped) {
  ScriptedWslTools tools;
  tools.answer("wsl -d tidewharf-backend -- sh -c exec sleep infinity", {.out = ""});
  const auto runtime = runtime_over(tools);
  run_async(runtime.runner().spawn_detached("wsl", wsl_distro_args({"sh", "-c", "exec sleep infinity"})));
  // run_async returns once the reaper has seen the child end.
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"wsl -d tidewharf-backend -- sh -c exec sleep infinity"}));
  EXPECT_EQ(processes_mentioning(tools.dir()), 0);
}

TEST(WslRunner, TimeOutText) {
  EXPECT_EQ(wsl_timeout_text(std::chrono::seconds(10), "wsl", {"-d", "tidewharf-backend", "--", "pgrep", "-x", "dockerd"}),
            "command timed out after 10s: wsl -d tidewharf-backend -- pgrep -x dockerd");
  EXPECT_EQ(wsl_timeout_text(std::chrono::milliseconds(1500), "sc", {"query"}), "command timed out after 1500ms: sc query");
}

}  // namespace
}  // namespace tidewharf::core::wsl
