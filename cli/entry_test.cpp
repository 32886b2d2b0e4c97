#include "cli/entry.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/paths.hpp"

extern char** environ;

namespace tidewharf::cli {
namespace {

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program (or a link to it) with stdout and stderr captured in files.
Run run_program(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  testing::TempDir dir("tw-cli");
  const auto out = dir / "out";
  const auto err = dir / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> storage{exe.string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Run run;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << exe;
    return run;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = testing::read_file(out);
  run.err = testing::read_file(err);
  return run;
}

Run run_cli(const std::vector<std::string>& args) { return run_program(TIDEWHARF_CLI_EXE, args); }

TEST(CliMain, VersionAndHelpOnStdout) {
  auto version = run_cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tidewharf 0.1.0\n");
  EXPECT_EQ(version.err, "");
  auto help = run_cli({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tidewharf"), std::string::npos);
}

TEST(CliMain, UsageProblemsOnStderrWithStatus2) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"system"}, {"system", "--version"}, {"cont"}}) {
    auto run = run_cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: tidewharf"), std::string::npos) << run.err;
  }
}

TEST(CliMain, ParsedCommandIsNotAvailableYet) {
  auto run = run_cli({"system", "df"});
  EXPECT_EQ(run.status, kExitNotAvailable);
  EXPECT_NE(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("not available yet"), std::string::npos);
}

TEST(CliMain, UsageNamesTheProgramWhateverTheFileIsCalled) {
  testing::TempDir dir("tw-cli-link");
  const auto link = dir / "renamed-binary";
  std::filesystem::create_symlink(TIDEWHARF_CLI_EXE, link);
  auto run = run_program(link, {"nope"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Usage: tidewharf [OPTIONS] <COMMAND>"), std::string::npos);
  EXPECT_EQ(run.err.find("renamed-binary"), std::string::npos);
}

}  // namespace
}  // namespace tidewharf::cli
