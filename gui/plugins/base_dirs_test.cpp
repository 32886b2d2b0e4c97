/*
 * Checks how scope variables turn into folders, using a temporary home, a handwritten
 * user-dirs.dirs and changed environment variables.
 */
#include "gui/plugins/base_dirs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::plugins {
namespace {

namespace fs = std::filesystem;

// The folders behind the variables: the XDG variables when absolute,
// user-dirs.dirs for the named folders, the usual names otherwise, and the
// data folder for the application's own.
TEST(PluginBaseDirectories, XdgFoldersUserDirsAndTheDataFolder) {
  testing::TempDir home("tw-base-dirs");
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     << "XDG_MUSIC_DIR=\"$HOME/Sounds\"\n"
                                                     << "XDG_VIDEOS_DIR=\"/srv/videos\"\n"
                                                     << "XDG_PICTURES_DIR=relative\n";
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  // A relative XDG value does not count, so APPCACHE below must fall back to .cache under the home
  // folder.
  testing::ScopedEnv cache_env("XDG_CACHE_HOME", "relative/is/ignored");
  testing::ScopedEnv music_env("XDG_MUSIC_DIR", std::nullopt);
  const fs::path data = home / ".local/share/app.tidewharf";
  testing::RecordingAppHandle app(data, std::nullopt);
  // Resolves anew at each call, so later environment changes show. The optional is dereferenced
  // unchecked, so pass only names from the list.
  const auto dir = [&](const char* variable) { return base_directory(*base_directory_from_variable(variable), app); };
  EXPECT_EQ(dir("HOME"), home.path());
  EXPECT_EQ(dir("APPDATA"), data);
  EXPECT_EQ(dir("APPLOG"), data / "logs");
  EXPECT_EQ(dir("APPCONFIG"), home / ".config" / "app.tidewharf");
  EXPECT_EQ(dir("APPCACHE"), home / ".cache" / "app.tidewharf");
  EXPECT_EQ(dir("AUDIO"), home / "Sounds");
  EXPECT_EQ(dir("VIDEO"), fs::path("/srv/videos"));
  // The entry for pictures in user-dirs.dirs is relative, so the usual name under the home folder
  // is expected instead.
  EXPECT_EQ(dir("PICTURE"), home / "Pictures");
  EXPECT_EQ(dir("DOWNLOAD"), home / "Downloads");
  EXPECT_THROW(dir("RESOURCE"), shell::ShellPathError);
  EXPECT_FALSE(base_directory_from_variable("MUSIC"));

  // With HOME gone the answer is none rather than an exception, even for AUDIO, which resolved
  // through the same user-dirs.dirs above.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(dir("HOME"));
  EXPECT_FALSE(dir("AUDIO"));
}

}  // namespace
}  // namespace tidewharf::gui::plugins
