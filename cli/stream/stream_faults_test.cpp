// The streamed commands against a scripted stand-in daemon, for the faults
// a real daemon does not produce on demand: the built program runs as a
// process, so exit codes, both output streams and Ctrl-C are the real ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "cli/process_test_support.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::CliHome;
using test::error_line;
using testing::ScriptedDaemon;
using Script = ScriptedDaemon::Script;
using namespace std::chrono_literals;

const std::string kPull = R"({"status":"Downloading","progress":"1/2","id":"l1"})";

std::string data(std::uint64_t seq, const std::string& payload) { return ScriptedDaemon::frame(seq, "data", payload); }

Script body_of(std::vector<std::string> chunks) {
  Script script;
  for (auto& chunk : chunks) script.steps.push_back({std::move(chunk)});
  return script;
}

class StreamFaults : public ::testing::Test {
 protected:
  CliHome home_;
  ScriptedDaemon daemon_{home_.data_dir()};
};

TEST_F(StreamFaults, FailedRepliesBecomeStreamErrors) {
  struct Case {
    unsigned status;
    std::string body;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {404, R"({"error":{"code":"unknown_host","message":"unknown host: x"}})", "unknown_host", "unknown host: x"},
      {500, "plain failure", "http_500", "plain failure"},
  };
  for (const auto& c : cases) {
    for (const bool json_output : {false, true}) {
      Script script = body_of({c.body});
      script.status = c.status;
      script.chunked = false;
      daemon_.play(script);
      std::vector<std::string> args = {"image", "pull", "x"};
      if (json_output) args.push_back("--json");
      const auto run = home_.run(args);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(error_line(run)["message"], "stream ended with error: code=" + c.code + " message=" + c.message);
      if (json_output) {
        EXPECT_EQ(json::parse(run.out), (json{{"seq", 0}, {"type", "error"},
                                              {"payload", {{"code", c.code}, {"message", c.message}}}}));
      } else {
        EXPECT_EQ(run.out, "");
      }
    }
  }
  // The request: the confirm body, the host header, a fresh task id.
  const auto post = daemon_.posts().front();
  EXPECT_EQ(post.target, "/v1/image/pull:stream");
  EXPECT_NE(post.head.find("X-Tidewharf-Host: LOCALHOST"), std::string::npos) << post.head;
  const auto body = json::parse(post.body);
  EXPECT_EQ(post.body.rfind(R"({"confirm":false,"params":{)", 0), 0u) << post.body;
  EXPECT_EQ(body["confirm"], false);
  EXPECT_EQ(body["params"]["image"], "x");
  EXPECT_EQ(body["params"]["taskId"].get<std::string>().rfind("cli-pull-", 0), 0u);
}

TEST_F(StreamFaults, LinesAsTheyCome) {
  // Blank and CR LF lines, a frame split over chunks, frames after an end
  // frame and a last frame without its line feed.
  auto split = data(3, R"({"status":"Extracting","id":"l2"})");
  split.insert(split.size() - 1, "\r");
  daemon_.play(body_of({data(1, kPull), "\n \t\r\n\xE3\x80\x80\n", ScriptedDaemon::frame(2, "heartbeat"),
                        split.substr(0, 10), split.substr(10), ScriptedDaemon::frame(4, "end"),
                        R"({"seq":5,"type":"data","payload":{"status":"Done"}})"}));
  const auto run = home_.run({"image", "pull", "x"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "l1 Downloading 1/2\nl2 Extracting\nDone\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(StreamFaults, BadLinesEndTheCall) {
  struct Case {
    std::string line;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"{\"seq\":1,\"type\":\"end\"} x\n", "json_error"},
      {"[1]\n", "json_error"},
      {"{\"seq\":1,\"type\":\"data\",\"payload\":{\"status\":\"\xFF\"}}\n", "io_error"},
  };
  for (const auto& c : cases) {
    daemon_.play(body_of({c.line, data(2, kPull)}));
    const auto run = home_.run({"image", "pull", "x"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(error_line(run)["code"], c.code) << c.line;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(StreamFaults, ErrorFrameEndsTheStandardStepButNotEvents) {
  const auto error = ScriptedDaemon::frame(2, "error", R"({"code":"pull_failed","message":"no such image"})");
  daemon_.play(body_of({data(1, kPull), error, data(3, kPull)}));
  auto run = home_.run({"image", "pull", "x", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(error_line(run)["message"], "stream ended with error: code=pull_failed message=no such image");
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;

  // events prints every frame, reads on, and ends with 1 without saying it again.
  const std::string event =
      R"({"timestamp":"t","type":"container","action":"start","actor":{"id":"c","attributes":{}},"scope":"local"})";
  daemon_.play(body_of({data(1, event), error, ScriptedDaemon::frame(3, "heartbeat")}));
  run = home_.run({"events"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ScriptedDaemon::frame(1, "data", event) + error + ScriptedDaemon::frame(3, "heartbeat"));
  EXPECT_EQ(json::parse(daemon_.posts().back().body)["params"],
            (json{{"since", nullptr}, {"until", nullptr}, {"filters", nullptr}}));
}

TEST_F(StreamFaults, HeartbeatTimeout) {
  home_.set_env("TIDEWHARF_CLI_HEARTBEAT_TIMEOUT_MS", "1500");
  Script silent = body_of({data(1, kPull)});
  silent.hold_open = true;
  daemon_.play(silent);
  auto run = home_.run({"image", "pull", "x"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(error_line(run), (json{{"code", "heartbeat_timeout"}, {"message", "heartbeat timeout after 1.5s"}}));
  EXPECT_EQ(run.out, "l1 Downloading 1/2\n");

  // logs --follow --json: the frame on standard output and nothing else.
  Script silent_logs = body_of({data(1, R"({"stream":"stdout","timestamp":null,"line":"hi"})")});
  silent_logs.hold_open = true;
  daemon_.play(silent_logs);
  run = home_.run({"container", "logs", "web", "--follow", "--json"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "");
  const auto last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  EXPECT_EQ(json::parse(last), (json{{"seq", 0}, {"type", "error"},
                                     {"payload", {{"code", "heartbeat_timeout"},
                                                  {"message", "heartbeat timeout after 1.5s"}}}}));

  // A time-out of 0 handles the lines at hand and gives up at the first wait.
  home_.set_env("TIDEWHARF_CLI_HEARTBEAT_TIMEOUT_MS", "0");
  daemon_.play(silent);
  run = home_.run({"image", "pull", "x"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(error_line(run)["message"], "heartbeat timeout after 0ns");
}

TEST_F(StreamFaults, InterruptBeforeTheReplyHead) {
  Script mute;
  mute.send_head = false;
  daemon_.play(mute);
  const pid_t pid = home_.start({"image", "build", "Dockerfile", "--tag", "x", "--json"});
  ASSERT_TRUE(daemon_.wait_for_posts(1));
  ::kill(pid, SIGINT);
  const auto run = home_.wait(pid);
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(error_line(run), (json{{"code", "interrupted"}, {"message", "signal received: 130"}}));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(daemon_.wait_for_client_close());
}

// A reader on a pipe has the first frame while the stream is still open,
// and Ctrl-C then ends the command, closing the connection.
TEST_F(StreamFaults, PipeReaderSeesFramesWhileTheStreamIsOpen) {
  Script open = body_of({data(1, kPull)});
  open.hold_open = true;
  daemon_.play(open);
  const auto fifo = home_.path() / "frames.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  home_.send_stdout_to(fifo);
  std::string first;
  std::thread reader([&] {
    std::ifstream in(fifo);
    std::getline(in, first);
  });
  const pid_t pid = home_.start({"image", "pull", "x", "--json"});
  reader.join();
  EXPECT_EQ(json::parse(first)["payload"]["id"], "l1");
  ::kill(pid, SIGINT);
  const auto run = home_.wait(pid);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_EQ(error_line(run)["code"], "interrupted");
  EXPECT_TRUE(daemon_.wait_for_client_close());
}

}  // namespace
}  // namespace tidewharf::cli
