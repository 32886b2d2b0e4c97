#include "cli/daemon_discovery.hpp"

#include <gtest/gtest.h>

#include "testing/paths.hpp"

namespace tidewharf::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_failure(std::string_view text) {
  try {
    parse_ipc_discovery(text);
  } catch (const CliError& e) {
    EXPECT_EQ(e.kind(), CliError::Kind::JsonError);
    return e.message();
  }
  ADD_FAILURE() << "read " << text;
  return {};
}

TEST(DiscoveryRecord, ObjectAndArrayForms) {
  const auto d = parse_ipc_discovery(
      R"({"version":2,"pid":7,"port":0,"token":"","startedAt":"x","extra":[{"a":[1]}]} )"
      "\n");
  EXPECT_EQ(d.version, 2u);
  EXPECT_EQ(d.port, 0);
  EXPECT_FALSE(d.gui_version.has_value());
  const auto a = parse_ipc_discovery(R"([1,7,8080,"tok","x","gui"])");
  EXPECT_EQ(a.port, 8080);
  EXPECT_EQ(a.token, "tok");
  EXPECT_EQ(a.gui_version, "gui");
  EXPECT_FALSE(a.server_version.has_value());
}

TEST(DiscoveryRecord, Failures) {
  EXPECT_EQ(read_failure(R"({"version":1,"pid":1,"port":65536,"token":"t","startedAt":"x"})").rfind(
                "invalid value: integer `65536`, expected u16", 0),
            0u);
  EXPECT_EQ(read_failure(R"({"version":1,"pid":1,"port":8080.0,"token":"t","startedAt":"x"})")
                .rfind("invalid type: floating point `8080.0`, expected u16", 0),
            0u);
  EXPECT_EQ(read_failure(R"({"version":1,"pid":1,"port":1,"startedAt":"x"})").rfind("missing field `token`", 0),
            0u);
  EXPECT_EQ(read_failure(R"({"version":1,"pid":1,"port":1,"token":"t","startedAt":"x","guiVersion":null,)"
                         R"("guiVersion":"g"})")
                .rfind("duplicate field `guiVersion`", 0),
            0u);
  EXPECT_EQ(read_failure(R"([1,7,8080,"tok"])").rfind("invalid length 4, expected struct IpcDiscovery with 8 elements",
                                                      0),
            0u);
  EXPECT_EQ(read_failure(R"([1,7,8080,"tok","x",null,null,null,9])").empty(), false);
  EXPECT_EQ(read_failure(R"({"version":1,"pid":1,"port":1,"token":"t","startedAt":"x"}{})").rfind(
                "trailing characters", 0),
            0u);
  EXPECT_EQ(read_failure("").rfind("EOF while parsing a value", 0), 0u);
  // The token is a secret: a wrong one never shows in the message.
  EXPECT_EQ(read_failure(R"({"version":1,"pid":1,"port":1,"token":12345678,"startedAt":"x"})").find("12345678"),
            std::string::npos);
}

TEST(DaemonExecutable, ChoiceBesideTheProgram) {
  EXPECT_EQ(choose_daemon_executable("/opt/tw/tidewharf", std::string("/custom/daemon")), "/custom/daemon");
  EXPECT_EQ(choose_daemon_executable("/opt/tw/tidewharf-cli-beta", std::nullopt), "/opt/tw/tidewharf-daemon-beta");
  EXPECT_EQ(choose_daemon_executable("/opt/tw/tidewharf-cli-beta.EXE", std::nullopt),
            "/opt/tw/tidewharf-daemon-beta.EXE");
  // Without the suffix, the daemon beside us when it exists, else the search path.
  EXPECT_EQ(choose_daemon_executable("/nonexistent-dir/tidewharf-cli-", std::nullopt), "tidewharf-daemon");
  const fs::path cli_exe = testing::program_path("tidewharf");
  EXPECT_EQ(choose_daemon_executable(cli_exe, std::nullopt), cli_exe.parent_path() / "tidewharf-daemon");
}

TEST(StartLock, FreshnessInWholeSeconds) {
  const auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(start_lock_fresh(now, now));
  EXPECT_TRUE(start_lock_fresh(now - 4900ms, now));
  EXPECT_FALSE(start_lock_fresh(now - 5s, now));
  EXPECT_FALSE(start_lock_fresh(now - 1h, now));
  EXPECT_TRUE(start_lock_fresh(now + 1h, now));
}

}  // namespace
}  // namespace tidewharf::cli
