// `tidewharf wsl` as users run it against a recording stand-in daemon: what
// each action sends, how each reply is printed, and the set-up stream's
// lines, echoes and faults.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>

#include "cli/process_test_support.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::cli {
namespace {

using Json = nlohmann::json;
using test::CliHome;
using test::error_line;
using testing::ScriptedDaemon;
using Script = ScriptedDaemon::Script;

const std::string kWslStatusReply =
    R"({"wslInstalled":true,"vmPlatformEnabled":true,"distroExists":true,"distroRunning":true,)"
    R"("dockerdRunning":true,"socatRunning":true,"dockerVersion":"27.1.0","port":40123,"healthy":true,)"
    R"("healthReason":null,"daemonState":"running"})";

Script wsl_json_reply(const std::string& body) {
  Script script;
  script.content_type = "application/json";
  script.chunked = false;
  script.steps.push_back({body});
  return script;
}

Script wsl_frames(std::vector<std::string> lines, bool hold_open = false) {
  Script script;
  for (auto& line : lines) script.steps.push_back({std::move(line)});
  script.hold_open = hold_open;
  return script;
}

std::string setup_data(std::uint64_t seq, const std::string& payload) {
  return ScriptedDaemon::frame(seq, "data", payload);
}

bool names_host_header(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("x-tidewharf-host") != std::string::npos;
}

class WslCommandsScripted : public ::testing::Test {
 protected:
  CliHome home_;
  ScriptedDaemon daemon_{home_.data_dir()};
};

TEST_F(WslCommandsScripted, UnaryBodiesAndViewsWithoutAHost) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string body;
    std::string reply;
    std::string out;
  };
  const std::string none = R"({"params":{},"confirm":false})";
  const std::vector<Case> cases = {
      {{"wsl", "status"}, "wsl_status", none, kWslStatusReply, Json::parse(kWslStatusReply).dump() + "\n"},
      {{"--pretty", "wsl", "status"},
       "wsl_status",
       none,
       kWslStatusReply,
       "WSL installed: true\nVM platform: true\nDistro exists: true\nDistro running: true\ndockerd: true\n"
       "socat: true\nDocker version: 27.1.0\nPort: 40123\nHealthy: true\nState: Running\n"},
      {{"--pretty", "wsl", "start", "--json"}, "wsl_start", none, kWslStatusReply,
       Json::parse(kWslStatusReply).dump() + "\n"},
      {{"--pretty", "wsl", "stop"}, "wsl_stop", none, "null", "null\n"},
      {{"--pretty", "wsl", "config", "read"},
       "wsl_read_daemon_config",
       none,
       R"({"config":{"debug":true},"raw":"{\"debug\":true}","corrupt":false})",
       "{\n  \"debug\": true\n}\n"},
      {{"--pretty", "--yes", "wsl", "config", "apply", "-"},
       "wsl_apply_daemon_config",
       R"({"params":{"config":"{\"debug\":true}\n"},"confirm":true})",
       R"({"outcome":"rolledBack","status":)" + kWslStatusReply + R"(,"dockerdLogTail":"unknown directive"})",
       "Outcome: RolledBack\nHealthy: true\nunknown directive\n"},
      {{"--pretty", "wsl", "resources"},
       "wsl_resources",
       none,
       R"({"memoryTotalMb":7937,"memoryUsedMb":1203,"diskTotal":"1007G","diskUsed":"4.2G",)"
       R"("diskUsagePercent":"1%","processes":[{"name":"dockerd","pid":"12","memoryKb":"81236"}]})",
       "Memory: 1203 / 7937 MiB\nDisk: 4.2G / 1007G (1%)\ndockerd  pid=12  rss=81236 KiB\n"},
      {{"--yes", "wsl", "unregister"},
       "wsl_unregister",
       R"({"params":{},"confirm":true})",
       R"({"distroRemoved":true,"stateCleared":true})",
       "{\"distroRemoved\":true,\"stateCleared\":true}\n"},
  };
  const auto input = home_.path() / "daemon.json";
  std::ofstream(input) << "{\"debug\":true}\n";
  home_.take_stdin_from(input);
  std::size_t posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.args.front());
    daemon_.play(wsl_json_reply(c.reply));
    std::vector<std::string> args = {"--host", "h9"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = home_.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    const auto posts = daemon_.posts();
    ASSERT_EQ(posts.size(), ++posted);
    EXPECT_EQ(posts.back().target, "/v1/call/" + c.method);
    EXPECT_EQ(Json::parse(posts.back().body), Json::parse(c.body));
    EXPECT_FALSE(names_host_header(posts.back().head)) << posts.back().head;
  }
}

TEST_F(WslCommandsScripted, SetupLinesInTheHumanForm) {
  const std::string completed =
      R"({"type":"completed","status":)" + Json::parse(kWslStatusReply).dump() + "}";
  auto no_port = Json::parse(completed);
  no_port["status"]["port"] = nullptr;
  no_port["status"]["healthy"] = false;
  daemon_.play(wsl_frames({setup_data(0, R"({"type":"detecting"})"), ScriptedDaemon::frame(1, "heartbeat"),
                           setup_data(2, R"({"type":"importingDistro"})"),
                           setup_data(3, R"({"type":"installingPackages","phase":"installingCompose","line":"skip"})"),
                           setup_data(4, R"({"type":"installingPackages","phase":"installingDocker","line":""})"),
                           ScriptedDaemon::frame(5, "dropped", R"({"count":2})"), setup_data(6, R"({"type":"startingDaemon"})"),
                           setup_data(7, completed), ScriptedDaemon::frame(8, "end"),
                           setup_data(9, no_port.dump())}));
  const auto run = home_.run({"--pretty", "--host", "h9", "wsl", "setup"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "detecting WSL\nimporting tidewharf-backend\nInstallingCompose: skip\nInstallingDocker: \n"
            "starting dockerd\nready: healthy=true port=40123\nready: healthy=false port=-\n");
  const auto posts = daemon_.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/v1/wsl/setup:stream");
  EXPECT_EQ(Json::parse(posts[0].body), Json::parse(R"({"params":{},"confirm":false})"));
  EXPECT_FALSE(names_host_header(posts[0].head)) << posts[0].head;

  // An error frame prints nothing in this form and ends the command.
  daemon_.play(wsl_frames({setup_data(0, R"({"type":"detecting"})"),
                           ScriptedDaemon::frame(1, "error", R"({"code":"other_error","message":"Docker Engine setup failed"})")}));
  const auto failed = home_.run({"wsl", "setup"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "detecting WSL\n");
  EXPECT_EQ(error_line(failed), (Json{{"code", "stream_error"},
                                      {"message", "stream ended with error: code=other_error message=Docker Engine "
                                                  "setup failed"}}));
}

TEST_F(WslCommandsScripted, SetupJsonEchoesEveryFrame) {
  const std::vector<std::string> lines = {
      ScriptedDaemon::frame(0, "heartbeat"),
      ScriptedDaemon::frame(1, "dropped", R"({"count":3})"),
      setup_data(2, R"({"line":"socat","phase":"installingSocat","type":"installingPackages"})"),
      ScriptedDaemon::frame(3, "error", R"({"code":"not_found","message":"not found: root filesystem not found at /r"})"),
  };
  daemon_.play(wsl_frames(lines));
  const auto run = home_.run({"wsl", "setup", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "{\"seq\":0,\"type\":\"heartbeat\"}\n{\"seq\":1,\"type\":\"dropped\",\"payload\":{\"count\":3}}\n"
            "{\"seq\":2,\"type\":\"data\",\"payload\":{\"type\":\"installingPackages\",\"phase\":\"installingSocat\","
            "\"line\":\"socat\"}}\n"
            "{\"seq\":3,\"type\":\"error\",\"payload\":{\"code\":\"not_found\",\"message\":\"not found: root "
            "filesystem not found at /r\"}}\n");
  EXPECT_EQ(error_line(run)["code"], "stream_error");
}

TEST_F(WslCommandsScripted, SetupHeartbeatTimeoutAndCtrlC) {
  home_.set_env("TIDEWHARF_CLI_HEARTBEAT_TIMEOUT_MS", "300");
  daemon_.play(wsl_frames({setup_data(0, R"({"type":"detecting"})")}, true));
  const auto silent = home_.run({"wsl", "setup", "--json"});
  EXPECT_EQ(silent.status, 4) << silent.err;
  const auto last = silent.out.substr(silent.out.rfind('\n', silent.out.size() - 2) + 1);
  EXPECT_EQ(Json::parse(last), (Json{{"seq", 0},
                                     {"type", "error"},
                                     {"payload", {{"code", "heartbeat_timeout"},
                                                  {"message", "heartbeat timeout after 300ms"}}}}));
  EXPECT_EQ(error_line(silent)["code"], "heartbeat_timeout");

  home_.set_env("TIDEWHARF_CLI_HEARTBEAT_TIMEOUT_MS", "60000");
  daemon_.play(wsl_frames({setup_data(0, R"({"type":"detecting"})")}, true));
  const pid_t pid = home_.start({"wsl", "setup"});
  ASSERT_TRUE(daemon_.wait_for_posts(2));
  ASSERT_TRUE(test::eventually([&] { return testing::read_file(home_.path() / "run.out") == "detecting WSL\n"; }));
  ::kill(pid, SIGINT);
  const auto interrupted = home_.wait(pid);
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_EQ(error_line(interrupted)["code"], "interrupted");
  EXPECT_TRUE(daemon_.wait_for_client_close());
}

}  // namespace
}  // namespace tidewharf::cli
