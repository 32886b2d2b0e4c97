#include "core/apps/remote_compose.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "core/apps/remote_output.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::apps {
namespace {

const std::string kGuardTail = " || { printf '%s\\n' '__TIDEWHARF_REMOTE_PATH_MISSING__' >&2; exit 91; }";

TEST(RemoteOutput, QuotingReadsBackInAShell) {
  EXPECT_EQ(shell_single_quote(""), "''");
  EXPECT_EQ(shell_single_quote("it's"), "'it'\"'\"'s'");
  EXPECT_EQ(shell_single_quote("a $b"), "'a $b'");
  for (const std::string text : {"it's", "a $b \\n `x` \"q\"", "line\nbreak", "''"}) {
    const std::string line = "test \"$(printf '%s' " + shell_single_quote(text) + ")\" = " + shell_single_quote(text) +
                             " && test " + shell_single_quote(text) + " = " + shell_single_quote(text);
    EXPECT_EQ(std::system(line.c_str()), 0) << text;
  }
}

TEST(RemoteOutput, MarkerAndSummary) {
  const std::string marker(kRemotePathMissingMarker);
  struct Case {
    RemoteCommandOutput output;
    bool missing;
  };
  const std::vector<Case> cases = {
      {{"", marker + "\n", 91}, true},
      {{marker, "", 91}, true},
      {{"before " + marker + " after", "", 91}, true},
      {{"", marker.substr(0, 32), 91}, false},
      {{"", "other", 91}, false},
      {{"", marker, 1}, false},
      {{"", marker, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_remote_path_marker(c.output), c.missing) << c.output.stderr_bytes;

  EXPECT_EQ(remote_output_summary({"word\n", " \t\n", 1}), "word");
  EXPECT_EQ(remote_output_summary({"out", "  err  \n", 1}), "err");
  EXPECT_EQ(remote_output_summary({" ", "\n", 1}), "no output");
  EXPECT_EQ(remote_output_summary({"", "bad \xff", 1}), "bad \xef\xbf\xbd");

  EXPECT_THROW((void)require_remote_working_dir(std::nullopt), std::invalid_argument);
  EXPECT_THROW((void)require_remote_working_dir("   "), std::invalid_argument);
  EXPECT_EQ(require_remote_working_dir(" /srv/a "), " /srv/a ");
}

TEST(RemoteCompose, VersionOutputs) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Docker Compose version v2.24.5\n", "2.24.5"},
      {"2.29.1-desktop.1\n", "2.29.1-desktop.1"},
      {"v2.30.0", "2.30.0"},
      {"1.29.2", std::nullopt},
      {"docker-compose version 1.29.2, build 5becea4c", std::nullopt},
      {"", std::nullopt},
      {"nodots\n2.1.0", std::nullopt},
      {"x2.1\n", std::nullopt},
      {"+3.0.0\r\n", std::nullopt},
      {"3.0.0\r\n", "3.0.0"},
      {"2x.1", "2x.1"},
  };
  for (const auto& [output, version] : cases) EXPECT_EQ(compose_v2_version(true, output), version) << output;
  EXPECT_EQ(compose_v2_version(false, "Docker Compose version v2.24.5"), std::nullopt);
  EXPECT_EQ(extract_compose_version("1.29.2"), "1.29.2");
}

TEST(RemoteCompose, PreflightCommands) {
  EXPECT_EQ(remote_preflight_commands("/srv/apps/"),
            (std::vector<std::string>{"docker version", "docker compose version --short",
                                      "docker info --format '{{.ServerVersion}}'", "command -v base64",
                                      "mkdir -p '/srv/apps/.tidewharf/apps'",
                                      "touch '/srv/apps/.tidewharf/apps/.write_probe' && rm "
                                      "'/srv/apps/.tidewharf/apps/.write_probe'"}));
  EXPECT_EQ(remote_preflight_commands("/o'k")[4], "mkdir -p '/o'\"'\"'k/.tidewharf/apps'");
  EXPECT_THROW((void)remote_preflight_commands("/a/../b"), error::CoreApiError);
  EXPECT_THROW((void)remote_preflight_commands("///"), error::CoreApiError);
}

TEST(RemoteCompose, CommandLines) {
  EXPECT_THROW((void)build_remote_compose_command({}, std::nullopt, "  ", {"compose"}), std::invalid_argument);
  EXPECT_THROW((void)build_remote_compose_command({}, std::nullopt, std::nullopt, {"compose"}), std::invalid_argument);
  const std::string quoted = "'/srv/app'\"'\"'s'";
  EXPECT_EQ(build_remote_compose_command({}, std::nullopt, "/srv/app's", {"compose", "-p", "x y", "up"}),
            "test -d " + quoted + kGuardTail + "; cd " + quoted + " && 'docker' 'compose' '-p' 'x y' 'up'");
  EXPECT_TRUE(build_remote_compose_command({}, std::nullopt, "/d", {}).ends_with("&& 'docker'"));
  const RemoteComposeEngine old_podman{"1.41", true};
  EXPECT_TRUE(build_remote_compose_command(old_podman, std::nullopt, "/d", {"compose"})
                  .ends_with("&& DOCKER_BUILDKIT=0 DOCKER_API_VERSION=\"${DOCKER_API_VERSION-1.44}\" 'docker' 'compose'"));
  const RemoteComposeEngine new_podman{"1.45", true};
  EXPECT_TRUE(build_remote_compose_command(new_podman, "/run/user/1000/podman/podman.sock", "/d", {"compose"})
                  .ends_with("&& DOCKER_HOST='unix:///run/user/1000/podman/podman.sock' DOCKER_BUILDKIT=0 "
                             "DOCKER_API_VERSION=\"${DOCKER_API_VERSION-1.45}\" 'docker' 'compose'"));
}

// The guard, run by a shell, ends with status 91 and the marker on
// standard error for a missing folder, and lets the command run otherwise.
TEST(RemoteCompose, GuardInAShell) {
  const std::string missing = "sh -c " + shell_single_quote(remote_dir_guard("/nonexistent/dir") + "; exit 0") +
                              " 2>&1 | grep -qx __TIDEWHARF_REMOTE_PATH_MISSING__";
  EXPECT_EQ(std::system(missing.c_str()), 0);
  const std::string status = "sh -c " + shell_single_quote(remote_dir_guard("/nonexistent/dir") + "; exit 0") + " 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(status.c_str())), 91);
  const std::string present = "sh -c " + shell_single_quote(remote_dir_guard("/tmp") + "; exit 7");
  EXPECT_EQ(WEXITSTATUS(std::system(present.c_str())), 7);
}

}  // namespace
}  // namespace tidewharf::core::apps
