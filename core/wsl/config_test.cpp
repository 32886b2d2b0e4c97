#include "core/wsl/config.hpp"

#include <gtest/gtest.h>

#include "core/error/core_api_error.hpp"
#include "platform/base64.hpp"

namespace tidewharf::core::wsl {
namespace {

using nlohmann::json;

std::string read_error_of(const std::optional<std::string>& output) {
  try {
    (void)daemon_config_from_read_output(output);
  } catch (const error::CoreApiError& e) {
    return e.what();
  }
  return "no error";
}

TEST(WslDaemonConfig, ReadScriptOutputs) {
  struct Case {
    std::optional<std::string> output;
    std::string error;  // empty: the response below
    ipc::WslDaemonConfigResponse response;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "WSL2 distro is not available", {}},
      {"", "WSL2 distro is not available", {}},
      {"EXISTS\n{}", "WSL2 distro is not available", {}},
      {"WSL_OK\nMISSING", "", {json::object(), std::nullopt, false}},
      {"WSL_OK\nCAT_FAILED", "daemon.json exists but could not be read", {}},
      {"WSL_OK\nEXISTS\n{\"debug\": true}", "", {json{{"debug", true}}, "{\"debug\": true}", false}},
      {"WSL_OK\nEXISTS\n  [1,2]", "", {json::array({1, 2}), "[1,2]", false}},
      {"WSL_OK\nEXISTS", "", {json::object(), "", false}},
      {"WSL_OK\nEXISTS\n{oops", "", {json::object(), "{oops", true}},
      {"WSL_OK\nSOMETHING\n{}", "", {json::object(), std::nullopt, false}},
      {"WSL_OK", "", {json::object(), std::nullopt, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.value_or("<none>"));
    if (!c.error.empty()) {
      EXPECT_EQ(read_error_of(c.output), c.error);
    } else {
      EXPECT_EQ(daemon_config_from_read_output(c.output), c.response);
    }
  }
}

TEST(WslDaemonConfig, ResponseFromRawText) {
  struct Case {
    std::optional<std::string> raw;
    json config;
    bool corrupt;
  };
  const std::vector<Case> cases = {
      {std::nullopt, json::object(), false},
      {" \n\t\n", json::object(), false},
      {"{\"a\":1}", json{{"a", 1}}, false},
      {"[\"x\"]", json::array({"x"}), false},
      {"null", json(nullptr), false},
      {"7", json(7), false},
      {"{\"a\":1} trailing", json::object(), true},
      {"not json", json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.value_or("<none>"));
    const auto r = daemon_config_response_from_raw(c.raw);
    EXPECT_EQ(r.config, c.config);
    EXPECT_EQ(r.raw, c.raw) << "the text is kept as read";
    EXPECT_EQ(r.corrupt, c.corrupt);
  }
}

TEST(WslDaemonConfig, LastLogLines) {
  std::string log25;
  for (int i = 1; i <= 25; ++i) log25 += "line " + std::to_string(i) + "\r\n";
  std::string expected;
  for (int i = 6; i <= 25; ++i) expected += (i > 6 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(last_log_lines(log25), expected);
  EXPECT_EQ(last_log_lines(""), "");
  EXPECT_EQ(last_log_lines("a\n\nb"), "a\n\nb") << "blank lines inside are kept";

  // 20 lines of 1,000 bytes of two-byte characters, with an odd shift so a
  // plain byte cut would land inside a character.
  std::string wide;
  for (int i = 0; i < 20; ++i) {
    std::string line = "x";
    while (line.size() + 2 <= 1000) line += "\xC3\xA9";
    wide += line + "\n";
  }
  const auto tail = last_log_lines(wide);
  EXPECT_LE(tail.size(), 16384u);
  EXPECT_GE(tail.size(), 16383u);
  EXPECT_NE(static_cast<unsigned char>(tail[0]) & 0xC0, 0x80) << "starts at a character";
  EXPECT_TRUE(std::string(wide).find(tail) != std::string::npos);
  EXPECT_TRUE(tail.ends_with("\xC3\xA9")) << "the end is kept";
}

TEST(WslDaemonConfig, WriteScriptCarriesTheBytesOutOfTheShellsWay) {
  const std::string text = "{\"a\": \"it's $(rm -rf /) `id` \\\"q\\\"\n\u00e9\u4e2d\"}";
  const auto script = daemon_config_write_script(text);
  const std::string head = "echo '";
  const std::string tail =
      "' | base64 -d > /etc/docker/daemon.json.tmp && mv /etc/docker/daemon.json.tmp /etc/docker/daemon.json";
  ASSERT_TRUE(script.starts_with(head));
  ASSERT_TRUE(script.ends_with(tail));
  const auto payload = script.substr(head.size(), script.size() - head.size() - tail.size());
  EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(platform::decode_base64(payload), text);
}

TEST(WslDaemonConfig, ReadBackParseErrorNamesTheStep) {
  EXPECT_EQ(read_back_config_error(" {\"b\":2, \"a\":1} "), (json{{"a", 1}, {"b", 2}}));
  try {
    (void)read_back_config_error("{");
    FAIL() << "no error";
  } catch (const error::CoreApiError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("read-back daemon config is invalid: ")) << e.what();
  }
}

}  // namespace
}  // namespace tidewharf::core::wsl
