/*
 * Drives the CLI status, install and removal commands through the command handler against real
 * files, with small shell scripts standing as the CLI. Each test works in its own temporary folder
 * tree: the environment guards point HOME and XDG_DATA_HOME into it before the command runtime is
 * made, and SetUp writes the bundled script that an install copies. Tests then alter the bundled
 * source, the installed target, its marker file or the link, and check both the JSON answer and
 * what is left on disk. A separate test at the end checks the pure text rules for versions, path
 * lists and shell quoting.
 */
#include "gui/commands/engine/cli.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/cli_install.hpp"
#include "testing/command_runtime.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened reads as empty text rather than an error, so a missing file shows
// up as a mismatch with the expected bytes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default mode has the execute bit, which a script needs to be run. The temporary stream
// closes at the end of its statement, so the text is flushed and no writer is open when the script
// is started.
void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// The text sits between single quotes, so it must not hold one itself. echo adds a newline, which
// the expected version strings do not have.
std::string script_printing(const std::string& text) { return "#!/bin/sh\necho '" + text + "'\n"; }

// A temporary HOME and XDG_DATA_HOME, a resource folder whose CLI prints
// "tidewharf 1.4.2", and the command handler over them.
fs::path fixture_root() {
  // The process id keeps parallel test processes apart and the test name keeps tests of one
  // process apart. It needs a running test, because current_test_info() is null outside one.
  return fs::temp_directory_path() / ("cli-test-" + std::to_string(::getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A temporary HOME and XDG_DATA_HOME, a resource folder whose CLI prints
// "tidewharf 1.4.2", and the command handler over them.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder left by an earlier process with the same id would otherwise leak its files into
    // this test.
    fs::remove_all(root_);
    fs::create_directories(home());
    write_file(source(), script_printing("tidewharf 1.4.2"));
    rt_.ctx.app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, root_ / "resources");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path home() const { return root_ / "home"; }
  fs::path xdg() const { return root_ / "xdg"; }
  fs::path dir() const { return xdg() / "Tidewharf" / "bin"; }
  fs::path target() const { return dir() / "tidewharf"; }
  fs::path marker() const { return dir() / ".tidewharf-cli-owner"; }
  fs::path link() const { return home() / ".local" / "bin" / "tidewharf"; }
  // The bundled file carries a platform suffix, while the installed copy is plainly `tidewharf`;
  // the two paths are never interchangeable in the expected answers.
  fs::path source() const { return root_ / "resources" / "binaries" / "tidewharf-cli-x86_64-unknown-linux-gnu"; }

  json status() { return json::parse(rt_.resolved_text("cli_status", json::object())); }
  // Returns the parsed error object, so callers can compare its type and message exactly.
  json refused(const std::string& name) {
    auto answer = rt_.call(name, json::object());
    EXPECT_FALSE(answer.resolved) << answer.text;
    return json::parse(answer.text);
  }

  // Must stay the first member: the guards below call home() and xdg(), which read it while the
  // fixture is still being built.
  fs::path root_ = fixture_root();
  testing::ScopedEnv home_env_{"HOME", home().string()};
  testing::ScopedEnv xdg_env_{"XDG_DATA_HOME", xdg().string()};
  // A fixed PATH with neither the install folder nor the link's folder makes installDirInPath
  // start out false on any machine.
  testing::ScopedEnv path_env_{"PATH", std::string("/usr/bin:/bin")};
  testing::CommandRuntime rt_;
};

TEST_F(CliTest, FreshStatusInstallRemoveRoundTrip) {
  json s = status();
  EXPECT_EQ(s["bundled"], json({{"type", "found"}, {"path", source().string()}, {"version", "tidewharf 1.4.2"}}));
  EXPECT_EQ(s["userInstall"], json({{"type", "missing"}, {"expectedPath", target().string()}}));
  EXPECT_FALSE(s["installDirInPath"]);
  EXPECT_EQ(s["suggestedInstallDir"], dir().string());
  EXPECT_EQ(s["pathUpdateHint"], "Add " + dir().string() + " to your PATH after installing tidewharf.");

  s = json::parse(rt_.resolved_text("install_cli_for_user", json::object()));
  EXPECT_EQ(s["userInstall"], json({{"type", "installed"},
                                    {"path", target().string()},
                                    {"target", target().string()},
                                    {"version", "tidewharf 1.4.2"}}));
  // The trailing newline belongs to the marker; the same text without it does not count as ours in
  // the foreign-target test.
  EXPECT_EQ(read_file(marker()), "tidewharf-cli-user-install-v1\n");
  // The source was written with owner-only permissions (0700), so 0755 here shows that the install
  // sets the mode instead of copying it.
  EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::read_symlink(link()), target());
  // The link is ours but this process's PATH does not hold its folder yet.
  EXPECT_EQ(s["pathUpdateHint"], "Restart your terminal, or sign out and back in if needed, so your shell picks up " +
                                     dir().string() + " on your PATH.");
  {
    // Only the link's folder is added, with a trailing slash, and not the install folder itself.
    // The status still counts the CLI as reachable.
    testing::ScopedEnv path("PATH", "/usr/bin:" + (home() / ".local" / "bin").string() + "/");
    s = status();
    EXPECT_TRUE(s["installDirInPath"]);
    EXPECT_TRUE(s["pathUpdateHint"].is_null());
  }
  // A second install is a repair; nothing is left beside the target.
  rt_.resolved_text("install_cli_for_user", json::object());
  // The two entries are the target and the hidden marker; a leftover temporary file would make
  // three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);

  s = json::parse(rt_.resolved_text("remove_cli_for_user", json::object()));
  EXPECT_EQ(s["userInstall"]["type"], "missing");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(fs::exists(dir()));
  // The link dangles by now. is_symlink looks at the link itself, whereas fs::exists would follow
  // it and answer false.
  EXPECT_TRUE(fs::is_symlink(link()));  // removal never touches the link
  // A removal with nothing there answers the status.
  EXPECT_EQ(json::parse(rt_.resolved_text("remove_cli_for_user", json::object()))["userInstall"]["type"], "missing");
}

TEST_F(CliTest, ForeignTargetIsRefusedByInstallAndRemoval) {
  // Ownership is decided by the marker's exact bytes: a missing final newline or a CR LF ending
  // makes the target foreign.
  for (const std::string marker_text : {"", "tidewharf-cli-user-install-v1", "tidewharf-cli-user-install-v1\r\n"}) {
    write_file(target(), "users own file");
    if (!marker_text.empty()) write_file(marker(), marker_text);
    EXPECT_EQ(status()["userInstall"],
              json({{"type", "unsupported"},
                    {"message", target().string() + " exists but is not a Tidewharf-managed CLI install"}}));
    // The same foreign file gives a Conflict for an install but an Other error for a removal, so
    // the front-end can tell the two apart.
    EXPECT_EQ(refused("install_cli_for_user"),
              json({{"type", "Conflict"},
                    {"message", target().string() + " already exists and is not a Tidewharf-managed CLI install. "
                                                    "Move or remove it before installing the Tidewharf CLI."}}));
    EXPECT_EQ(refused("remove_cli_for_user"),
              json({{"type", "Other"},
                    {"message", "Refusing to remove " + target().string() + ", it is not a Tidewharf-managed CLI install"}}));
    EXPECT_EQ(read_file(target()), "users own file");
    // Clears the marker so that the next round starts from its own text; removing an absent file
    // is not an error.
    fs::remove(marker());
  }
}

TEST_F(CliTest, ForeignFileOrLinkOnThePathIsLeftAlone) {
  const std::string conflict = link().string() + " already exists and is not a link to " + target().string() +
                               ". Move or remove it to put the Tidewharf CLI on your PATH.";
  write_file(link(), "my own tidewharf");
  // The link is checked late: this refusal does not undo the copy and marker already placed, as
  // the status below shows.
  EXPECT_EQ(refused("install_cli_for_user"), json({{"type", "Conflict"}, {"message", conflict}}));
  EXPECT_EQ(read_file(link()), "my own tidewharf");
  // The copy and marker are in place: the install is managed, only the link is missing.
  EXPECT_EQ(status()["userInstall"]["type"], "installed");

  fs::remove(link());
  // A link to another program is as foreign as a plain file. This second install gets past the
  // managed target and stops at the link again.
  fs::create_symlink("/usr/bin/true", link());
  EXPECT_EQ(refused("install_cli_for_user"), json({{"type", "Conflict"}, {"message", conflict}}));
  EXPECT_EQ(fs::read_symlink(link()), "/usr/bin/true");
}

TEST_F(CliTest, VersionsDecideInstalledOrStale) {
  rt_.resolved_text("install_cli_for_user", json::object());
  struct Case {
    std::string target_script;
    json version;
  };
  // The first script prints a well-formed but different version, which is reported. The others
  // print something that is no version line, or the right line with exit code 3, and all of those
  // read as null.
  const Case cases[] = {
      {script_printing("tidewharf 1.4.1"), "tidewharf 1.4.1"},
      {script_printing("Tidewharf 1.4.2"), nullptr},
      {script_printing("tidewharf 1.4.2 extra"), nullptr},
      {script_printing("tidewharf 142"), nullptr},
      {"#!/bin/sh\necho 'tidewharf 1.4.2'\nexit 3\n", nullptr},
  };
  for (const Case& c : cases) {
    // The marker from the install stays in place, so the changed target is still managed and
    // becomes stale instead of unsupported.
    write_file(target(), c.target_script);
    json s = status();
    EXPECT_EQ(s["userInstall"]["type"], "stale") << c.target_script;
    EXPECT_EQ(s["userInstall"]["version"], c.version) << c.target_script;
    EXPECT_EQ(s["userInstall"]["expectedVersion"], "tidewharf 1.4.2");
    EXPECT_EQ(s["userInstall"]["expectedTarget"], source().string());
  }
  // Source gone: the managed copy is stale against no version.
  fs::remove(source());
  // The last case left a failing script behind. This one prints a good version, so the stale
  // answer can only come from the missing source.
  write_file(target(), script_printing("tidewharf 1.4.2"));
  json s = status();
  EXPECT_EQ(s["bundled"], json({{"type", "missing"}, {"expectedPath", source().string()}}));
  EXPECT_EQ(s["userInstall"]["type"], "stale");
  EXPECT_TRUE(s["userInstall"]["expectedVersion"].is_null());
  EXPECT_EQ(refused("install_cli_for_user")["message"], "Bundled Tidewharf CLI is missing at " + source().string());
}

TEST_F(CliTest, HungProbeIsAbandonedWithinItsLimit) {
  // exec turns the shell into sleep, so the process being probed is the one that hangs, with no
  // child below it.
  write_file(source(), "#!/bin/sh\nexec sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  json s = status();
  // The steady clock is immune to wall-clock changes. The bound lies far below the 30 seconds of
  // the script, so waiting for its end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(s["bundled"]["version"].is_null());
}

TEST_F(CliTest, InstallDirFollowsXdgDataHome) {
  const std::string fallback = (home() / ".local/share/Tidewharf/bin").string();
  // An unset or relative XDG_DATA_HOME is ignored and the folder below HOME is used in its place.
  for (const std::optional<std::string>& xdg : {std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("relative/data")}) {
    testing::ScopedEnv env("XDG_DATA_HOME", xdg);
    EXPECT_EQ(status()["suggestedInstallDir"], fallback);
  }
  // With HOME gone too there is nothing to fall back to, and even the status command is refused.
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(refused("cli_status"), json({{"type", "Other"}, {"message", "Failed to resolve XDG_DATA_HOME"}}));
}

TEST_F(CliTest, InstallReplacesARunningTarget) {
  rt_.resolved_text("install_cli_for_user", json::object());
  // A real executable running from the target: writing into it in place
  // fails with ETXTBSY.
  fs::copy_file("/bin/sleep", target(), fs::copy_options::overwrite_existing);
  // The child becomes the target program. If exec fails, _exit leaves without running the test
  // process's exit handlers. The pause afterwards gives the child time to reach exec, and it is
  // killed only after the install, so the target is in use throughout.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(target().c_str(), "tidewharf", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(200 * 1000);
  json s = json::parse(rt_.resolved_text("install_cli_for_user", json::object()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(s["userInstall"]["type"], "installed");
  EXPECT_EQ(read_file(target()), read_file(source()));
}

TEST_F(CliTest, FailedCopyKeepsTheOldTarget) {
  const char* ci = std::getenv("CI");
  // On a CI machine the test is not skipped without root, so a mount that fails there is reported
  // as a failure.
  if (::geteuid() != 0 && (ci == nullptr || std::string(ci) != "true")) GTEST_SKIP() << "mounting a tmpfs needs root";
  fs::create_directories(xdg());
  ASSERT_EQ(::mount("tmpfs", xdg().c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
  // Runs when the test body ends, before TearDown, which could not remove a folder that is still a
  // mount point. MNT_DETACH unmounts it even if something still uses it.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{xdg()};
  rt_.resolved_text("install_cli_for_user", json::object());
  const std::string old = read_file(target());
  // The padding is a shell comment, so the script stays valid. At 512 KiB it cannot fit on the 256
  // KiB file system, while the source itself lies outside the mount and is written in full.
  write_file(source(), script_printing("tidewharf 1.4.3") + "# " + std::string(512 * 1024, 'x') + "\n");
  EXPECT_EQ(refused("install_cli_for_user")["type"], "IoError");
  EXPECT_EQ(read_file(target()), old);
  // Still only target and marker, so the partial copy was cleaned up as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);
}

TEST_F(CliTest, SuggestedCommandInstallsUnderAQuotedHome) {
  const fs::path quoted = root_ / "O'Brien";
  fs::create_directories(quoted);
  // These guards hide the fixture's home() and xdg() in this body, which is why the paths below
  // are built from `quoted`.
  testing::ScopedEnv home("HOME", quoted.string());
  testing::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  json s = status();
  const std::string command = s["suggestedCommand"];
  // A single quote cannot be escaped inside single quotes, so the command must close them, add an
  // escaped quote and open them again.
  EXPECT_NE(command.find("'\\''"), std::string::npos) << command;
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  // The exit code only has a meaning after a normal exit, so WIFEXITED is tested first.
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << command;
  s = status();
  EXPECT_EQ(s["userInstall"]["type"], "installed") << command;
  EXPECT_EQ(fs::read_symlink(quoted / ".local/bin/tidewharf"), quoted / ".local/share/Tidewharf/bin/tidewharf");
}

TEST(CliRules, VersionOutputAndPathLists) {
  EXPECT_TRUE(is_cli_version_output("tidewharf 1.4.2"));
  EXPECT_TRUE(is_cli_version_output("tidewharf\t0.1-beta"));
  // In turn: no version, a capital letter, a `v` before the number, a number without a dot, and a
  // further word.
  for (const char* refused : {"tidewharf", "Tidewharf 1.2", "tidewharf v1.2", "tidewharf 12", "tidewharf 1.2 x"}) {
    EXPECT_FALSE(is_cli_version_output(refused)) << refused;
  }
  // Empty entries are skipped and trailing slashes are ignored on either side, but letter case and
  // a leading space both count.
  EXPECT_TRUE(platform::path_list_contains("/a::/home/u/bin//", "/home/u/bin"));
  EXPECT_TRUE(platform::path_list_contains("/home/u/bin", "/home/u/bin/"));
  EXPECT_FALSE(platform::path_list_contains("/HOME/u/bin:", "/home/u/bin"));
  EXPECT_FALSE(platform::path_list_contains(" /home/u/bin", "/home/u/bin"));
  EXPECT_EQ(sh_quote("O'Brien"), "'O'\\''Brien'");
}

}  // namespace
}  // namespace tidewharf::gui::commands
