/*
 * Runs a Python WebSocket client against a KubeApiStandin and checks the JSON it prints for each
 * named scenario. The exec tests look up output by channel number as text: "1" and "2" for the
 * command's output, "3" for the final Status, itself JSON in a string. The port-forward tests
 * check raw bytes and that closed sessions leave the count.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;

// Exec and port-forward through python3-websocket, a client written apart
// from the stand-in.
class WebSocketSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto check =
        run_async(platform::run_captured({"/usr/bin/python3", {"-c", "import websocket"}}));
    if (check.exit_code != 0) {
      // FAIL and GTEST_SKIP both return from SetUp, so the server is not started without the
      // client library. Under CI a missing library is an error, so the tests cannot drop out
      // unnoticed.
      if (running_under_ci()) FAIL() << "python3-websocket is missing";
      GTEST_SKIP() << "python3-websocket is missing";
    }
    standin_.start();
    standin_.seed(pod("default", "web"));
  }

  nlohmann::json run(const std::string& scenario) {
    auto result = run_async(platform::run_captured_for(
        {"/usr/bin/python3",
         {(source_dir() / "testing/kube_api/ws_client.py").string(), standin_.server_url(),
          (dir_ / "ca.crt").string(), standin_.admin_token(),
          std::to_string(standin_.control_port()), scenario}},
        std::chrono::seconds(30)));
    if (!result) throw std::runtime_error("the client did not finish");
    // This does not stop the test, so the client's stderr is reported even if the parse below then
    // throws on broken output.
    EXPECT_EQ(result->exit_code, 0) << result->err;
    return nlohmann::json::parse(result->out);
  }

  // Declared before standin_, which is given its path: the folder is made first and removed last.
  TempDir dir_{"tw-kube-ws"};
  KubeApiStandin standin_{StandinOptions{dir_.path()}};
};

TEST_F(WebSocketSessions, ExecEchoesAndReportsTheExit) {
  auto echo = run("echo");
  EXPECT_EQ(echo["1"], "got hello\n");
  EXPECT_EQ(echo["2"], "oops\n");
  EXPECT_EQ(nlohmann::json::parse(echo["3"].get<std::string>())["status"], "Success");

  auto exit = nlohmann::json::parse(run("exit")["3"].get<std::string>());
  EXPECT_EQ(exit["status"], "Failure");
  EXPECT_EQ(exit["reason"], "NonZeroExitCode");
  // The exit code travels as text in the first cause, so 3 is compared as "3".
  EXPECT_EQ(exit["details"]["causes"][0]["message"], "3");
}

TEST_F(WebSocketSessions, TerminalTakesTheResize) {
  auto resized = run("resize");
  EXPECT_THAT(resized["1"].get<std::string>(), HasSubstr("40 100"));
}

TEST_F(WebSocketSessions, PortForwardCarriesBytesBothWays) {
  auto forward = run("forward");
  // 8080 little-endian on the data and the error channel first.
  EXPECT_EQ(forward["headers"], nlohmann::json::parse("[[0, 144, 31], [1, 144, 31]]"));
  std::string reply;
  // The client prints the reply as an array of byte values, since JSON text cannot carry raw
  // bytes.
  for (const auto& b : forward["reply"]) reply += static_cast<char>(b.get<int>());
  // The length is given because the text begins with a zero byte, the data channel's number, where
  // a plain C string would end: 1 + 9 bytes make 10.
  EXPECT_EQ(reply, std::string("\x00pong:ping", 10));
}

TEST_F(WebSocketSessions, MissingCommandFailsBeforeAnyOutput) {
  auto missing = run("missing");
  // A command that never started leaves no stdout entry at all, not an empty one.
  EXPECT_FALSE(missing.contains("1"));
  auto status = nlohmann::json::parse(missing["3"].get<std::string>());
  EXPECT_EQ(status["status"], "Failure");
  EXPECT_EQ(status["reason"], "InternalError");
  EXPECT_THAT(status["message"].get<std::string>(),
              HasSubstr("\"no-such-shell\": executable file not found in $PATH"));
}

// The server ends a port-forward by itself once the pod side has ended, and
// the session is no longer counted once it is closed.
TEST_F(WebSocketSessions, PortForwardClosesWhenThePodSideEnds) {
  auto ended = run("forward-end");
  EXPECT_EQ(ended["first"], nlohmann::json::parse("[0, 144, 31]"));
  EXPECT_THAT(ended["0"].get<std::string>(), ::testing::EndsWith("bye"));
  EXPECT_EQ(ended["stats"]["openChannelSessions"], 0);

  auto refused = run("forward-refused");
  // A refused pod port is reported on channel 1, the error channel.
  EXPECT_THAT(refused["1"].get<std::string>(), HasSubstr("error forwarding port 8080"));
  EXPECT_EQ(refused["stats"]["openChannelSessions"], 0);
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
