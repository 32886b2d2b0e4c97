/*
 * Checks the version readers on fixed strings and the probe on real shell scripts. The scripts are
 * written to a temporary folder and run through installed_cli_version, so exit codes, output
 * streams and the time limit are exercised with live processes.
 */
#include "core/managed_binary/version_output.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "core/error/command_error.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::managed_binary {
namespace {

TEST(TrivyVersionOutput, FirstVersionLineWins) {
  // In the third row the indented "Version: 2" would match as well once trimmed, but the earlier
  // line has already ended the search. The last row expects an empty version, not a failure.
  const std::vector<std::pair<std::string, std::string>> found = {
      {"Version: 0.50.1\n", "0.50.1"},
      {"Version:0.50.1", "0.50.1"},
      {"Trivy\r\nVersion: 0.50.1\r\nVulnerability DB:\r\n  Version: 2\r\n", "0.50.1"},
      {"  Version:   0.49.0  \nVersion: 0.50.1\n", "0.49.0"},
      {"Version:\n", ""},
  };
  for (const auto& [output, version] : found) {
    EXPECT_EQ(read_trivy_version_output(output), (std::variant<std::string, VersionParseFailed>(version))) << output;
  }
  for (const std::string output : {"version: 0.50.1\n", "", "Trivy 0.50.1\n"}) {
    const auto result = read_trivy_version_output(output);
    ASSERT_TRUE(std::holds_alternative<VersionParseFailed>(result)) << output;
    EXPECT_EQ(std::get<VersionParseFailed>(result).message(), "could not parse version output: " + output);
  }
}

TEST(CliVersionProbe, AcceptsOnlyTheProgramsOwnLine) {
  testing::TempDir dir("tw-cli-version");
  int n = 0;
  // Writes the body as a new script, numbered so that no two cases share a file, and returns the
  // probe's answer.
  auto probe = [&](const std::string& body) {
    const auto path = dir / ("tool" + std::to_string(++n));
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // The script has to be executable to be started directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return testing::run_async(installed_cli_version(path));
  };
  // The expected text is the trimmed line, not the bare version. The "\\377" row prints a byte
  // that is not valid UTF-8, and the ">&2" row shows that standard error is not read.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"echo 'tidewharf 1.4.2'\n", "tidewharf 1.4.2"},
      {"printf '\\n\\n  tidewharf 1.4.2 \\r\\n\\n'\n", "tidewharf 1.4.2"},
      {"echo 'Tidewharf 1.4.2'\n", std::nullopt},
      {"echo 'tidewharf v1.4.2'\n", std::nullopt},
      {"echo 'tidewharf 14'\n", std::nullopt},
      {"echo 'tidewharf 1.4.2 (abc)'\n", std::nullopt},
      {"echo '1.4.2'\n", std::nullopt},
      {"echo 'tidewharf 1.4.2'; exit 1\n", std::nullopt},
      {"printf 'tide\\377wharf 1.4.2\\n'\n", std::nullopt},
      {"echo 'tidewharf 1.4.2' >&2\n", std::nullopt},
      {"exit 0\n", std::nullopt},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(probe(body), expected) << body;

  // A hang ends after the limit, with its process gone.
  const auto pid_file = dir / "pid";
  const auto started = std::chrono::steady_clock::now();
  // exec replaces the shell with sleep under the same process id, so the id in the file is that of
  // the hanging process.
  EXPECT_EQ(probe("echo $$ > '" + pid_file.string() + "'; exec sleep 5\n"), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - started;
  // The bounds enclose the two-second limit and stay below the five seconds of the sleep, so
  // passing means the probe cut it short.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  EXPECT_FALSE(platform::process_alive(pid));

  try {
    // A program that cannot be started throws, unlike one that gives a wrong answer.
    testing::run_async(installed_cli_version(dir / "missing"));
    ADD_FAILURE() << "a missing file gave an answer";
  } catch (const error::CommandError& e) {
    EXPECT_EQ(e.kind(), error::CommandError::Kind::IoError);
  }
  EXPECT_TRUE(is_cli_version_output("tidewharf\t0.1"));
  EXPECT_FALSE(is_cli_version_output("tidewharf"));
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
