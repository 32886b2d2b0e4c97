/*
 * Checks the state file from both sides: the exact text the writer produces and what the reader
 * accepts or refuses. The first test goes through write, read and remove in turn, while the second
 * plants hand-written text to reach inputs the writer would not produce.
 */
#include "core/wsl/state_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/error/core_api_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::wsl {
namespace {

void write_state_text(const std::filesystem::path& dir, const std::string& text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // test reads the file back.
  std::ofstream(wsl_state_file_path(dir)) << text;
}

TEST(WslStateFile, WrittenLayoutAndRoundTrip) {
  testing::TempDir dir;
  // Neither folder exists yet, so the write also has to create both levels.
  const auto folder = dir / "nested" / "data";
  write_wsl_state_file(folder, 51234, "running", 0);
  const std::string text = testing::read_file(wsl_state_file_path(folder));
  EXPECT_TRUE(std::regex_match(
      text, std::regex("\\{\n  \"port\": 51234,\n  \"state\": \"running\",\n  \"startedAt\": "
                       "\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\+00:00\",\n  \"restartCount\": 0\n\\}\n?")))
      << text;
  const auto read = read_wsl_state_file(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->port, 51234);
  EXPECT_EQ(read->state, "running");
  EXPECT_FALSE(std::filesystem::exists(folder / "wsl-state.json.tmp"));
  remove_wsl_state_file(folder);
  EXPECT_FALSE(read_wsl_state_file(folder));
  remove_wsl_state_file(folder);  // absent: success
}

TEST(WslStateFile, ReadingRules) {
  testing::TempDir dir;
  write_state_text(dir.path(), R"({"port": 7, "state": "running", "extra": [1]})");
  const auto minimal = read_wsl_state_file(dir.path());
  ASSERT_TRUE(minimal);
  // A missing startedAt reads as none, a missing restartCount as 0, and the unknown key is
  // ignored.
  EXPECT_EQ(*minimal, (WslStateFile{7, "running", std::nullopt, 0}));

  // In turn: a port above the 16-bit maximum of 65535, a missing port, a repeated key, and text
  // that is no JSON.
  for (const std::string bad : {R"({"port": 70000, "state": "running"})", R"({"state": "running"})",
                                R"({"port": 1, "port": 2, "state": "running"})", "not json"}) {
    write_state_text(dir.path(), bad);
    try {
      read_wsl_state_file(dir.path());
      ADD_FAILURE() << bad;
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.code(), "other_error");
      EXPECT_TRUE(std::string(e.what()).starts_with("parse WSL state: ")) << e.what();
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::wsl
