/*
 * Checks open_new_file on real files in a scratch folder: the exact mode a new file gets, and the
 * refusal of names already taken by a file or a link.
 */
#include "platform/temporary_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

namespace fs = std::filesystem;

TEST(OpenNewFile, CreatesOnlyANewFileAndNeverFollowsALink) {
  testing::TempDir dir("tw-new-file");
  // Mask 077 would cut 0640 down to 0600, so a mode narrowed by the umask shows up below. The old
  // mask is put back before the first assertion that can leave the test.
  const mode_t old_mask = ::umask(077);
  const int fd = open_new_file(dir / "fresh", 0640);
  ::umask(old_mask);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "fresh").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the umask does not narrow it";

  std::ofstream(dir / "victim") << "untouched";
  fs::create_symlink(dir / "victim", dir / "to-file");
  fs::create_symlink(dir / "created-through-link", dir / "dangling");
  for (const char* name : {"fresh", "victim", "to-file", "dangling"}) {
    errno = 0;
    EXPECT_EQ(open_new_file(dir / name, 0600), -1) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(testing::read_file(dir / "victim"), "untouched");
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));
  EXPECT_TRUE(fs::is_symlink(dir / "to-file"));
}

}  // namespace
}  // namespace tidewharf::platform
