#include "gui/state/small_routines.hpp"

#include <gtest/gtest.h>

#include "gui/services/event_storage.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::state {
namespace {

TEST(SmallRoutines, CsvQuoting) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\"", "\"\"\"\""}, {"a,b", "\"a,b\""}, {"a;b", "a;b"}, {"line\nnext", "\"line\nnext\""},
      {"cr\r", "\"cr\r\""}, {"tab\there ", "tab\there "}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_quote_field(c.in), c.out) << c.in;
}

TEST(SmallRoutines, WslStateFile) {
  WslStateFile full = decode_wsl_state_file(
      R"({"state":"running","x":[1],"port":2375,"startedAt":"2026-01-01T00:00:00Z","restartCount":2})");
  EXPECT_EQ(full.port, 2375);
  EXPECT_EQ(full.state, "running");
  EXPECT_EQ(full.started_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(full.restart_count, 2u);
  WslStateFile least = decode_wsl_state_file(R"({"port":1,"state":"stopped"})");
  EXPECT_FALSE(least.started_at);
  EXPECT_EQ(least.restart_count, 0u);
  EXPECT_FALSE(decode_wsl_state_file(R"({"port":1,"state":"s","startedAt":null})").started_at);
  struct Bad {
    std::string text, names;
  } bad[] = {
      {R"({"port":1})", "state"},
      {R"({"state":"s"})", "port"},
      {R"({"port":1,"port":2,"state":"s"})", "port"},
      {R"({"port":70000,"state":"s"})", ""},
  };
  for (const auto& b : bad) {
    try {
      decode_wsl_state_file(b.text);
      ADD_FAILURE() << b.text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(b.names), std::string::npos) << e.what();
    }
  }
}

TEST(SmallRoutines, ServiceDefaults) {
  services::EventStorage storage;
  EXPECT_EQ(storage.settings().buffer_size, 50u);
  EXPECT_EQ(storage.settings().max_file_size, 5'242'880u);
  EXPECT_EQ(storage.settings().max_rotated_files, 20u);
  EXPECT_EQ(storage.settings().flush_interval, std::chrono::seconds(5));
}

TEST(SmallRoutines, ShortcutFailuresBecomeGenericErrors) {
  const auto e = shortcut_error_message(std::runtime_error("Couldn't parse accelerator \"Ctrl+\""));
  EXPECT_EQ(e.kind(), core::error::CommandError::Kind::Error);
  EXPECT_EQ(e.message(), "Couldn't parse accelerator \"Ctrl+\"");
}

}  // namespace
}  // namespace tidewharf::gui::state
