/*
 * Runs the settings code against real files in a temporary home folder. The fixture redirects the
 * environment so that the data folder lands there, and each test then reads or writes the settings
 * file directly to check what load and save do with it. The expected paths follow the XDG layout.
 */
#include "cli/settings_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cli/cli_error.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::cli {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  testing::TempDir home_{"tw-cli-settings"};
  // Declared after home_, whose path it uses: members are initialised in declaration order.
  testing::ScopedEnv home_env_{"HOME", home_.path().string()};
  // Unset, so that a value from the developer's session cannot move the folder away from HOME.
  testing::ScopedEnv xdg_env_{"XDG_DATA_HOME", std::nullopt};

  fs::path file() const { return home_.path() / ".local/share/app.tidewharf/tidewharf-cli.json"; }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // Gives the kind of the CliError a load throws; a load that succeeds is recorded as a failure.
  CliError::Kind load_failure() {
    try {
      load_cli_config();
    } catch (const CliError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "loaded";
    return CliError::Kind::OtherError;
  }
};

TEST_F(SettingsFile, DataFolderFollowsTheUserFoldersOnly) {
  EXPECT_EQ(cli_data_dir(), home_.path() / ".local/share/app.tidewharf");
  testing::ScopedEnv app("TIDEWHARF_APP_DATA_DIR", "/elsewhere");
  EXPECT_EQ(cli_data_dir(), home_.path() / ".local/share/app.tidewharf");
  // Each later variable overrides the earlier one of the same name, so the cases build on each
  // other down to the last, where neither folder is known.
  testing::ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
  EXPECT_EQ(cli_data_dir(), fs::path("/xdg/app.tidewharf"));
  // A relative XDG_DATA_HOME is ignored, and the folder falls back to the one under HOME.
  testing::ScopedEnv relative("XDG_DATA_HOME", "relative");
  EXPECT_EQ(cli_data_dir(), home_.path() / ".local/share/app.tidewharf");
  testing::ScopedEnv no_home("HOME", std::nullopt);
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  try {
    cli_data_dir();
    ADD_FAILURE() << "no home";
  } catch (const CliError& e) {
    EXPECT_EQ(e.message(), "data_dir missing");
  }
}

TEST_F(SettingsFile, NoFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_cli_config(), CliConfig{});
  // Loading must not create the folder; that is left to a save.
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(SettingsFile, SavedTextIsIndentedSortedAndKeepsOtherMembers) {
  CliConfig config;
  config.sticky_host = "h2";
  save_cli_config(config);
  // The unset cluster and the empty namespaces are left out, and no newline ends the text.
  EXPECT_EQ(testing::read_file(file()), "{\n  \"stickyHost\": \"h2\"\n}");

  config.sticky_k8s_cluster = "c1";
  // Given as b, a but written as a, b, because std::map keeps its keys sorted.
  config.sticky_k8s_namespaces = {{"b", "nb"}, {"a", "na"}};
  save_cli_config(config);
  EXPECT_EQ(testing::read_file(file()),
            "{\n  \"stickyHost\": \"h2\",\n  \"stickyK8sCluster\": \"c1\",\n  \"stickyK8sNamespaces\": {\n"
            "    \"a\": \"na\",\n    \"b\": \"nb\"\n  }\n}");
  EXPECT_EQ(load_cli_config(), config);
  EXPECT_EQ(cli_config_text(CliConfig{}), "{}");
  // Saved through a temporary file beside it: nothing else is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsFile, AcceptedAndRefusedContent) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> accepted = {
      {"{}", std::nullopt},
      {" {\"stickyHost\": null} \n", std::nullopt},
      {R"({"other":[1,{"x":2}],"stickyHost":"h"})", "h"},
  };
  for (const auto& [text, host] : accepted) {
    write(text);
    EXPECT_EQ(load_cli_config().sticky_host, host) << text;
  }
  // Duplicate members and trailing text are refused. Null is refused for the namespaces map,
  // though the optional stickyHost accepts it above.
  for (const auto* text : {"not json", R"({"stickyHost":"a","stickyHost":"b"})", R"({"stickyHost":3})",
                           R"({"stickyK8sNamespaces":null})", "{} x", ""}) {
    write(text);
    EXPECT_EQ(load_failure(), CliError::Kind::JsonError) << text;
  }
  fs::remove(file());
  // A directory in the file's place exists but cannot be read as a file, so the failure is
  // IoError, not defaults.
  fs::create_directories(file());
  EXPECT_EQ(load_failure(), CliError::Kind::IoError);
}

}  // namespace
}  // namespace tidewharf::cli
