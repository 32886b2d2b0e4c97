/*
 * Runs the streamed routes end to end: requests go over HTTP to an endpoint backed by a test
 * engine, and the answers are read as NDJSON, one JSON frame a line. A request refused up front
 * gets an error status and a plain body, while a failure after the stream has opened arrives as an
 * error frame under status 200. Pulls are also followed through app_state_.pull_tasks, the table
 * keyed by taskId that the endpoint shares with the test. Tests that cancel or cut a stream wait
 * for visible progress first, so that they interrupt work which has really begun.
 */
#include "gui/ipc/routes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "gui/ipc/endpoint_test_support.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/stream.hpp"
#include "json/record.hpp"
#include "testing/local_registry.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::ipc {
namespace {

using nlohmann::json;
using test_support::ServedEndpoint;
using testing::HeaderList;
using testing::RecordingAppHandle;
using testing::TempDir;

// Names the local engine. The stream routes need this header: without it they answer 404, as the
// first test checks.
const HeaderList kLocal{{"X-Tidewharf-Host", "LOCALHOST"}};

// Wraps parameters in the envelope the routes expect: {"image":"x"} becomes
// {"confirm":false,"params":{"image":"x"}}.
std::string confirm_body(const json& params) { return json{{"params", params}, {"confirm", false}}.dump(); }

// The process id keeps test processes that share an engine from using the same names: in process
// 4242, "events" gives tw-gui-ipc-events-4242.
std::string unique_name(const std::string& what) { return "tw-gui-ipc-" + what + "-" + std::to_string(::getpid()); }

using test_support::eventually;

class IpcStreams : public test_support::EngineEndpointTest {};

TEST_F(IpcStreams, RequestsAreRefusedBeforeAnythingStarts) {
  struct Case {
    const char* what;
    std::string target;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string answer;  // "~" + the start of the body
  };
  // A body of the wrong shape gives 422, an unknown or absent host 404, an unreadable host header
  // 400 and a bad since value 500. The case with status 200 is the counterpart to the two before
  // it: its since is accepted, so the engine is asked and its failure over the absent container
  // comes back as a frame.
  std::vector<Case> cases{
      {"a bare parameter object", "/v1/container/logs:stream", R"({"containerId":"x"})", kLocal, 422,
       "~Failed to deserialize the JSON body into the target type: "},
      {"confirm missing", "/v1/system/events:stream", R"({"params":{}})", kLocal, 422,
       "~Failed to deserialize the JSON body into the target type: "},
      {"no host header", "/v1/system/events:stream", confirm_body(json::object()), {}, 404, R"({"error":"unknown host"})"},
      {"an unreadable host header", "/v1/system/events:stream", confirm_body(json::object()),
       {{"X-Tidewharf-Host", "LOCAL\xc3\xa9"}}, 400, R"({"error":"bad request: invalid X-Tidewharf-Host header"})"},
      {"no saved host of that id", "/v1/image/pull:stream", confirm_body({{"image", "x"}, {"taskId", "t"}}),
       {{"X-Tidewharf-Host", "nowhere"}}, 404, R"({"error":"unknown host"})"},
      {"an unreadable since", "/v1/container/logs:stream", confirm_body({{"containerId", "x"}, {"since", "yesterday"}}),
       kLocal, 500, "~{\"error\":\"invalid param: since: "},
      {"a since without offset", "/v1/container/logs:stream",
       confirm_body({{"containerId", "x"}, {"since", "2024-05-01T10:00:00"}}), kLocal, 500,
       "~{\"error\":\"invalid param: since: "},
      {"a since with its offset starts the follow", "/v1/container/logs:stream",
       confirm_body({{"containerId", unique_name("absent")}, {"since", "2024-05-01T10:00:00Z"}}), kLocal, 200,
       "~{\"seq\":0,\"type\":\"error\",\"payload\":{\"code\":\"docker_error\""},
      {"a streamed method on the call route", "/v1/call/follow_logs", "{}", kLocal, 501, ""},
  };
  // Every stream route reads its body in one pass from the text: a member
  // given twice is refused, never taken at its last value.
  const std::string refused = "~Failed to deserialize the JSON body into the target type: duplicate field ";
  // Builds the texts by hand, because a json object cannot hold a member twice. The params text is
  // left without its closing brace: if P{} is written as {}, it is {"params":{} and the first case
  // completes it to {"params":{},"confirm":false,"confirm":true}. For the second case substr(1)
  // drops the opening brace, so that the same member can follow a comma.
  const auto repeated = [&]<class P>(const char* target) {
    const std::string params = R"({"params":)" + tidewharf::json::to_text(P{});
    cases.push_back({"confirm given twice", target, params + R"(,"confirm":false,"confirm":true})", kLocal, 422,
                     refused + "`confirm`"});
    cases.push_back({"params given twice", target, params + "," + params.substr(1) + R"(,"confirm":true})", kLocal,
                     422, refused + "`params`"});
  };
  // P appears in no argument and cannot be deduced, so each call names the template operator with
  // its type.
  repeated.operator()<tidewharf::ipc::PullImageParams>("/v1/image/pull:stream");
  repeated.operator()<tidewharf::ipc::PushImageParams>("/v1/image/push:stream");
  repeated.operator()<tidewharf::ipc::BuildImageParams>("/v1/image/build:stream");
  repeated.operator()<tidewharf::ipc::ComposePullParams>("/v1/compose/pull:stream");
  repeated.operator()<tidewharf::ipc::FollowLogsParams>("/v1/container/logs:stream");
  repeated.operator()<tidewharf::ipc::StatsStreamParams>("/v1/container/stats:stream");
  repeated.operator()<tidewharf::ipc::EventsStreamParams>("/v1/system/events:stream");
  for (const Case& c : cases) {
    const auto reply = endpoint_->call(c.target, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what << " " << c.target << ": " << reply.body;
    // Answers marked with "~" are compared only at their start, since the rest is a parser's or
    // the engine's own wording.
    if (c.answer.starts_with("~")) {
      EXPECT_TRUE(reply.body.starts_with(c.answer.substr(1))) << c.what << " " << c.target << ": " << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.answer) << c.what;
    }
  }
}

TEST_F(IpcStreams, EventsOfARunContainerComeInOrder) {
  const std::string name = unique_name("events");
  // The filters keep out events of other containers on the same engine, which would otherwise mix
  // into the order checked below.
  auto stream = endpoint_->stream("/v1/system/events:stream",
                                  confirm_body({{"filters", {{"container", {name}}, {"type", {"container"}}}}}), kLocal);
  ASSERT_EQ(stream.status(), 200u);
  EXPECT_EQ(stream.header("content-type"), "application/x-ndjson");
  EXPECT_EQ(stream.header("cache-control"), "no-store");
  EXPECT_EQ(stream.header("x-accel-buffering"), "no");
  // The engine's stream opens once the runner first polls: give it a moment
  // to subscribe before the container runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The command exits at once, so create, start and die all follow without a stop from the test.
  const std::string id = testing::start_test_container(*engine_, name, "true");
  std::vector<std::string> actions;
  std::uint64_t seq = 0;
  while (actions.empty() || actions.back() != "die") {
    const auto line = stream.next_line();
    ASSERT_TRUE(line) << "the stream ended early";
    const auto frame = json::parse(*line);
    // Checked before the type is looked at: frames other than data take a sequence number too, and
    // skipping them first would make the count drift.
    EXPECT_EQ(frame["seq"], seq++);
    if (frame["type"] != "data") continue;
    const std::string action = frame["payload"]["action"];
    // Other actions the engine may report for the container are passed over; only the order of
    // these three is fixed here.
    if (action == "create" || action == "start" || action == "die") actions.push_back(action);
  }
  testing::remove_test_container(*engine_, id);
  EXPECT_EQ(actions, (std::vector<std::string>{"create", "start", "die"}));
}

TEST_F(IpcStreams, AFailedPullEndsInOneErrorFrameAndLeavesNoEntry) {
  // The image names a registry on loopback port 9, where nothing is expected to listen, so the
  // pull fails without leaving the machine.
  const auto reply = endpoint_->call(
      "/v1/image/pull:stream",
      confirm_body({{"image", "127.0.0.1:9/tw/missing-" + std::to_string(::getpid())}, {"taskId", "gone"}}), kLocal);
  // The pull fails only after the stream has opened, so the status is still 200 and the error is
  // in the last frame.
  ASSERT_EQ(reply.status, 200u);
  // Guards the next line, where size() - 2 would wrap around on an empty body.
  ASSERT_FALSE(reply.body.empty());
  // The search starts before the closing line feed. For "a\nb\n", of size 4, it starts at 2, finds
  // the line feed at 1 and leaves "b\n". With a single line rfind gives npos, and adding 1 wraps
  // it to 0, the whole body.
  const auto last = json::parse(reply.body.substr(reply.body.rfind('\n', reply.body.size() - 2) + 1));
  EXPECT_EQ(last["type"], "error");
  EXPECT_EQ(last["payload"]["code"], "docker_error");
  EXPECT_FALSE(last["payload"].contains("details"));
  EXPECT_FALSE(app_state_.pull_tasks->contains("gone"));
}

TEST_F(IpcStreams, StopWithALogFollowOpenEndsWithinTheBound) {
  // The sleep keeps the log follow open far longer than the bound below, so only the stop can end
  // it in time.
  const std::string id = testing::start_test_container(*engine_, unique_name("follow"), "echo up; sleep 60");
  auto stream = endpoint_->stream("/v1/container/logs:stream", confirm_body({{"containerId", id}}), kLocal);
  ASSERT_EQ(stream.status(), 200u);
  // Reading the first line proves the follow is running before the endpoint is stopped.
  const auto first = stream.next_line();
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(*first)["payload"]["line"], "up");
  const auto file = dir_.path() / "ipc.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto started = std::chrono::steady_clock::now();
  endpoint_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Cut short: no terminal frame.
  for (const auto& line : stream.rest()) EXPECT_EQ(json::parse(line)["type"], "heartbeat") << line;
  testing::remove_test_container(*engine_, id);
}


TEST_F(IpcStreams, AnEngineGoneUnderTheEventStreamGivesOneErrorFrame) {
  // The endpoint reaches the engine through this relay, so the test can cut the connection while
  // the engine itself keeps running. It is held by pointer to be destroyed in mid-test.
  auto relay = std::make_unique<testing::LoopbackRelay>(engine_->socket_path);
  // A state and endpoint of their own, so that the fixture's stay connected to the engine
  // directly.
  state::AppState relayed = state::new_app_state();
  testing::run_async(
      state::set_current_connection(relayed, state::DockerClient::tcp("LOCALHOST", relay->url()), "LOCALHOST"));
  TempDir dir("tw-ipc-gone");
  ServedEndpoint endpoint(std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt), relayed);
  // The filter names a container that does not exist, so no data frame comes first and the error
  // frame is expected at sequence number 0.
  auto stream = endpoint.stream("/v1/system/events:stream",
                                confirm_body({{"filters", {{"container", {unique_name("none")}}}}}), kLocal);
  ASSERT_EQ(stream.status(), 200u);
  // The reply's status can arrive before the engine's stream is open. Without this wait the relay
  // could go before there is a connection to lose.
  ASSERT_TRUE(eventually([&] { return relay->open_connections() > 0; }));
  relay.reset();
  const auto lines = stream.rest();
  ASSERT_EQ(lines.size(), 1u);
  const auto frame = json::parse(lines[0]);
  EXPECT_EQ(frame["seq"], 0);
  EXPECT_EQ(frame["type"], "error");
  EXPECT_EQ(frame["payload"]["code"], "docker_error");
}

// The last frame of a whole NDJSON body.
json last_frame(const std::string& body) {
  // Starts the search before the closing line feed, so that it finds the end of the line before
  // the last. A body of one line has no such line feed and is parsed whole.
  const auto end = body.rfind('\n', body.size() - 2);
  return json::parse(body.substr(end == std::string::npos ? 0 : end + 1));
}

TEST_F(IpcStreams, PushPullAndBuildThroughTheEndpoint) {
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  TempDir registry_dir("tw-ipc-registry");
  testing::LocalRegistry registry(registry_dir);
  ASSERT_TRUE(registry.ready());
  const std::string repo = registry.host() + "/tw/gui-ipc-" + std::to_string(::getpid());
  // Tags the test image with the registry's address, which is how the engine learns where to push
  // it.
  ASSERT_EQ(testing::engine_request(*engine_, "POST",
                                    "/images/" + std::string(testing::kTestImage) + "/tag?repo=" + repo + "&tag=1")
                .status,
            201);
  const auto pushed = endpoint_->call("/v1/image/push:stream", confirm_body({{"image", repo}, {"tag", "1"}}), kLocal);
  ASSERT_EQ(pushed.status, 200u);
  EXPECT_EQ(last_frame(pushed.body)["type"], "end") << pushed.body;
  // Removes the local tag, so that the pull below has to bring it back from the registry.
  testing::engine_request(*engine_, "DELETE", "/images/" + repo + ":1");

  // A pull takes name and tag as one reference, unlike the push above, which takes them apart.
  const auto pulled = endpoint_->call("/v1/image/pull:stream", confirm_body({{"image", repo + ":1"}, {"taskId", "p1"}}), kLocal);
  ASSERT_EQ(pulled.status, 200u);
  EXPECT_NE(pulled.body.find("\"type\":\"data\""), std::string::npos) << pulled.body;
  EXPECT_EQ(last_frame(pulled.body)["type"], "end") << pulled.body;
  EXPECT_FALSE(app_state_.pull_tasks->contains("p1"));
  testing::engine_request(*engine_, "DELETE", "/images/" + repo + ":1");

  TempDir context("tw-ipc-scratch");
  // FROM scratch needs no base image, so the build depends on no registry.
  std::ofstream(context.path() / "Dockerfile") << "FROM scratch\nLABEL tidewharf.test=gui-ipc\n";
  const std::string tag = unique_name("scratch") + ":1";
  tidewharf::ipc::BuildImageParams build;
  build.context_path = context.path().string();
  build.t = tag;
  build.rm = true;
  const auto built = endpoint_->call("/v1/image/build:stream", confirm_body(::tidewharf::json::to_value(build)), kLocal);
  ASSERT_EQ(built.status, 200u) << built.body;
  EXPECT_EQ(last_frame(built.body)["type"], "end") << built.body;
  // The end frame only tells that the stream finished; asking the engine for the tag proves the
  // image was made.
  EXPECT_EQ(testing::engine_request(*engine_, "GET", "/images/" + tag + "/json").status, 200);
  testing::engine_request(*engine_, "DELETE", "/images/" + tag);
}

// A registry that accepts connections and never answers keeps a pull
// waiting, so the cancellations can be watched.
TEST_F(IpcStreams, ASecondPullUnderTheTaskIdOrAGoneClientCancelsThePull) {
  const testing::LoopbackListener silent = testing::listen_on_loopback();
  const std::string image = "127.0.0.1:" + std::to_string(silent.port) + "/tw/hangs:1";
  // Both pulls send this same body, so the second meets the first one's entry under the task id
  // "same".
  const std::string body = confirm_body({{"image", image}, {"taskId", "same"}});
  auto first = endpoint_->stream("/v1/image/pull:stream", body, kLocal);
  ASSERT_EQ(first.status(), 200u);
  // The first pull must be in the table before the second is sent, or there might be nothing for
  // the second to replace.
  ASSERT_TRUE(eventually([&] { return app_state_.pull_tasks->contains("same"); }));
  {
    // The inner scope ends this client's connection on leaving, which is the second way of
    // cancelling under test.
    auto second = endpoint_->stream("/v1/image/pull:stream", body, kLocal);
    ASSERT_EQ(second.status(), 200u);
    // The first pull stops without a terminal frame.
    for (const auto& line : first.rest()) EXPECT_EQ(json::parse(line)["type"], "heartbeat") << line;
    // The entry now belongs to the second pull. The first one, on its way out, must not take it
    // along although both use the same key.
    EXPECT_TRUE(app_state_.pull_tasks->contains("same"));
  }
  // The second client is gone: its pull leaves the table.
  EXPECT_TRUE(eventually([&] { return !app_state_.pull_tasks->contains("same"); }));
  ::close(silent.fd);
}

}  // namespace
}  // namespace tidewharf::gui::ipc
