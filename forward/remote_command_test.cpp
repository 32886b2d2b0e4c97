#include "forward/remote_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/apps/app_files.hpp"
#include "core/apps/compose_executor.hpp"
#include "core/error/core_api_error.hpp"
#include "forward/socket_discovery.hpp"
#include "testing/paths.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::forward {
namespace {

SshSession open_session(const testing::TestSshd& sshd) {
  ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = sshd.port;
  config.auth = ipc::Authentication::password(sshd.password());
  const auto [algorithm, fingerprint] = sshd.host_key("host_ed25519");
  return connect_ssh_session(HostKey{algorithm, fingerprint}, config, "testing");
}

std::string checked(const SshSession& session, const std::string& command) {
  try {
    return "ok:" + run_remote_command_checked(session, command);
  } catch (const SshSessionError& e) {
    return e.what();
  }
}

TEST(RemoteCommand, StrictRunnerTexts) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const SshSession session = open_session(sshd);
  struct Case {
    std::string command;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"printf 'hello\\n'", "ok:hello\n"},
      {"printf '  oops \\n' >&2; exit 2", "remote command `printf '  oops \\n' >&2; exit 2` exited with status 2: oops"},
      {"printf nope; exit 1", "remote command `printf nope; exit 1` exited with status 1: nope"},
      {"test -S '/missing'", "remote command `test -S '/missing'` exited with status 1"},
      {"printf '  ' >&2; printf x; exit 5", "remote command `printf '  ' >&2; printf x; exit 5` exited with status 5: x"},
      {"kill -TERM $$", "remote command `kill -TERM $$` terminated by signal TERM"},
      {"printf '\\377'", "remote command `printf '\\377'` returned non-UTF8 output"},
      {"printf '\\377'; exit 1", "remote command `printf '\\377'; exit 1` exited with status 1: \xEF\xBF\xBD"},
      {"exit 0; printf late", "ok:"},
  };
  for (const auto& c : cases) EXPECT_EQ(checked(session, c.command), c.expected) << c.command;
}

TEST(RemoteCommand, RawRunnerKeepsEverythingAndLeavesTheStatusToTheCaller) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const SshSession session = open_session(sshd);
  const RemoteCommandOutput out = run_remote_command(session, "printf out; printf err >&2; exit 3");
  EXPECT_EQ(out.stdout_bytes, "out");
  EXPECT_EQ(out.stderr_bytes, "err");
  EXPECT_EQ(out.exit_status, 3u);
  try {
    run_remote_command(session, "kill -TERM $$");
    ADD_FAILURE() << "a signal is no exit status";
  } catch (const SshSessionError& e) {
    EXPECT_STREQ(e.what(), "remote command terminated by signal TERM");
  }
  // The session stays usable after a failed command.
  EXPECT_EQ(run_remote_command(session, "printf again").stdout_bytes, "again");
}

TEST(RemoteCommand, SignalAndCloseTexts) {
  EXPECT_EQ(signal_text({CommandEnd::Kind::Signal, "SEGV", true, "  boom \n"}), "SEGV (core dumped): boom");
  EXPECT_EQ(signal_text({CommandEnd::Kind::Signal, "USR2", false, ""}), "Custom(\"USR2\")");
  EXPECT_EQ(signal_text({CommandEnd::Kind::Signal, "A\"B\\", false, ""}), "Custom(\"A\\\"B\\\\\")");
  const RemoteCommandOutput no_status;
  EXPECT_THROW(
      {
        try {
          check_command_outcome("true", no_status, {});
        } catch (const SshSessionError& e) {
          EXPECT_STREQ(e.what(), "remote command `true` closed without exit status 0");
          throw;
        }
      },
      SshSessionError);
  try {
    require_exit_status(no_status, {});
    ADD_FAILURE();
  } catch (const SshSessionError& e) {
    EXPECT_STREQ(e.what(), "remote command closed without exit status");
  }
  try {
    check_command_outcome("true", no_status, {CommandEnd::Kind::ExecRefused});
    ADD_FAILURE();
  } catch (const SshSessionError& e) {
    EXPECT_STREQ(e.what(), "remote command failed before execution: `true`");
  }
  RemoteCommandOutput max;
  max.exit_status = 4294967295u;
  try {
    check_command_outcome("x", max, {});
    ADD_FAILURE();
  } catch (const SshSessionError& e) {
    EXPECT_STREQ(e.what(), "remote command `x` exited with status 4294967295");
  }
}

}  // namespace
}  // namespace tidewharf::forward

namespace tidewharf::forward {
namespace {

// The app executor's file writes over a real session: the content goes on
// standard input, so a file far beyond a command line's length arrives
// whole, with mode 600; the folder guard's exit is told apart.
TEST(RemoteCommand, AppFileWritesTravelOnStandardInput) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const SshSession session = open_session(sshd);
  SessionCommandRunner runner(session);
  const testing::TempDir dir("tw-remote-files");
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string dest = (dir.path() / "base.yml").string();
  std::string content(300 * 1024, 'y');
  content += "\n'quoted' $HOME\n";
  const auto write = core::apps::remote_write_file_command(dest, content, core::apps::new_write_id());
  core::apps::run_remote_step(runner, "remote compose artifact write", write.command, write.input);
  EXPECT_EQ(run_remote_command(session, "cat " + shell_single_quote(dest)).stdout_bytes, content);
  EXPECT_EQ(run_remote_command(session, "stat -c %a " + shell_single_quote(dest)).stdout_bytes, "600\n");

  const std::string gone = (dir.path() / "gone").string();
  try {
    core::apps::run_remote_step(runner, "remote docker compose", core::apps::remote_compose_command(false, gone, "web"));
    ADD_FAILURE() << "a missing folder must fail";
  } catch (const core::error::CoreApiError& e) {
    EXPECT_STREQ(e.what(), "not found: remote compose artifact directory is missing");
  }
}

}  // namespace
}  // namespace tidewharf::forward
