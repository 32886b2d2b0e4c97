/*
 * Exercises the atomic writers on real files in a temporary folder, checking contents, permission
 * bits and the names left behind. The crash case forks a child that dies just before the rename,
 * and the parent then inspects the target.
 */
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/temporary_file.hpp"
#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

using testing::read_file;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  // Directory iteration has no specified order, so the names are sorted to compare reliably.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  testing::TempDir tmp;
  auto target = tmp / "state.json";
  write_file_atomic(target, "old");
  write_file_atomic(target, "new contents");
  EXPECT_EQ(read_file(target), "new contents");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFile, ModesFollowWhatTheFileHolds) {
  testing::TempDir tmp;
  for (auto [mode, bits] : {std::pair{FileMode::OwnerOnly, 0600u}, {FileMode::Normal, 0644u}}) {
    // Both rounds write the same name, so the second must turn an existing 0600 file into 0644
    // rather than inherit its mode.
    auto target = tmp / "f";
    write_file_atomic(target, "x", mode);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, bits);
  }
}

TEST(AtomicFile, JsonIsPrettyWithTwoSpaces) {
  testing::TempDir tmp;
  nlohmann::ordered_json doc = {{"port", 4100}, {"token", "abc"}};
  write_json_atomic(tmp / "ipc.json", doc, FileMode::OwnerOnly);
  EXPECT_EQ(read_file(tmp / "ipc.json"), "{\n  \"port\": 4100,\n  \"token\": \"abc\"\n}\n");
}

TEST(AtomicFile, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
  testing::TempDir tmp;
  auto target = tmp / "state.json";
  write_file_atomic(target, "the old state");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the hook exists in the child alone. _exit ends it at once, without
    // running destructors or the parent's inherited exit handlers. Status 9 tells this path from
    // the 0 below, which would mean the hook was not reached.
    detail::before_rename_hook = [](const std::filesystem::path&) { ::_exit(9); };
    write_file_atomic(target, "a half-done new state");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9) << "the crash stand-in did not run";
  EXPECT_EQ(read_file(target), "the old state");
}

TEST(AtomicFile, AMissingFolderIsAnErrorAndWritesNothing) {
  testing::TempDir tmp;
  EXPECT_THROW(write_file_atomic(tmp / "no/such/file", "x"), std::filesystem::filesystem_error);
  // The missing parent folders must not have been created either.
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

}  // namespace
}  // namespace tidewharf::platform
