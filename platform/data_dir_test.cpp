/*
 * Checks which environment variable decides the data folder, and what creating a private folder
 * leaves on disk. The first test only resolves paths; the others work in a temporary folder.
 */
#include "platform/data_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>

#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::platform {
namespace {

using testing::ScopedEnv;

TEST(DataDir, ResolutionOrder) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/x/xdg", "/x/home", "/x/xdg/app.tidewharf"},
      {"", "/x/home", "/x/home/.local/share/app.tidewharf"},
      {"rel/xdg", "/x/home", "/x/home/.local/share/app.tidewharf"},
      {std::nullopt, "/x/home", "/x/home/.local/share/app.tidewharf"},
      // Nothing usable: no folder at all, never one in a shared place.
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"rel/xdg", "rel/home", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both variables are given for every row, unset ones included, so the environment the test was
    // started in cannot decide a result.
    ScopedEnv b("XDG_DATA_HOME", c.xdg);
    ScopedEnv d("HOME", c.home);
    const auto dir = user_data_dir();
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.expected)
        << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

// Three missing levels are created, but only the last one's mode is checked, as only that one is
// promised to be 0700.
TEST(DataDir, CreatedOwnerOnlyWithParents) {
  testing::TempDir tmp;
  auto dir = tmp / "a/b/app.tidewharf";
  ensure_private_dir(dir);
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing folder that is too open is tightened.
  ::chmod(dir.c_str(), 0755);
  ensure_private_dir(dir);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A chmod on this plain file would succeed, so the error has to come from create_directories.
TEST(DataDir, AFileInTheWayIsAnError) {
  testing::TempDir tmp;
  std::FILE* f = std::fopen((tmp / "taken").c_str(), "w");
  std::fclose(f);
  EXPECT_THROW(ensure_private_dir(tmp / "taken"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tidewharf::platform
