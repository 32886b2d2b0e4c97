// The stream routes of a daemon served in this process over the test engine,
// read with the core daemon client's frame reader.
#include "daemon/stream_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "daemon/backend_context.hpp"
#include "daemon/stream_test_support.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/system.hpp"
#include "json/writer.hpp"
#include "testing/async.hpp"

namespace tidewharf::daemon {
namespace {

using namespace test_support;

// What every streamed method checks before it starts, in the order its
// host binding gives; the methods without a producer here pass every check
// and then name themselves.
TEST_F(DaemonStreams, RequestsAreCheckedInEachMethodsOrder) {
  struct Case {
    std::string path, body;
    std::optional<std::string> host;
    unsigned status;
    std::string answer;
  };
  const std::string bad_body = R"({"params":7,"confirm":true})";
  const Case cases[] = {
      // required: the host comes first, even before a bad body.
      {"/v1/image/pull:stream", bad_body, std::nullopt, 404, R"({"error":"unknown host"})"},
      {"/v1/image/pull:stream", bad_body, "no-such-host", 404, R"({"error":"unknown host"})"},
      {"/v1/image/pull:stream", "7", "LOCALHOST", 400,
       R"({"error":"bad request: invalid request body: invalid type: integer `7`, expected struct PullImageParams"})"},
      {"/v1/container/logs:stream", R"({"containerId":"x","since":"yesterday"})", "LOCALHOST", 400, ""},
      {"/v1/compose/pull:stream", "{}", std::nullopt, 404, R"({"error":"unknown host"})"},
      // none: a header, even empty, is refused before the body is read.
      {"/v1/wsl/setup:stream", "7", "", 400, R"({"error":"host header is not allowed for this rpc"})"},
      {"/v1/fleet/round", "{}", "LOCALHOST", 400, R"({"error":"host header is not allowed for this rpc"})"},
      {"/v1/wsl/setup:stream", "7", std::nullopt, 400,
       R"({"error":"bad request: invalid request body: invalid type: integer `7`, expected struct WslSetupParams"})"},
      // The round reads its hosts first; without a database worker that fails.
      {"/v1/fleet/round", "{}", std::nullopt, 500, R"({"error":"fleet catalog db worker: database worker stopped"})"},
      // The scan looks for its scanner first; the test's data folder has none.
      {"/v1/trivy/scan:stream", R"({"image":"x"})", std::nullopt, 412,
       R"({"error":{"code":"trivy_not_installed","message":"trivy is not installed"}})"},
      // optional: the body and the confirmation come before the host.
      {"/v1/tunnel/create:stream", "7", "no-such-host", 400, ""},
      {"/v1/tunnel/create:stream", R"({"containerId":"c","targets":[],"installIfMissing":false})", std::nullopt, 400,
       R"({"error":"bad request: destructive requests require confirm=true"})"},
      {"/v1/container/restore:stream", R"({"archivePath":"/nowhere.tar","volumeStrategy":"skip","bindMountRemaps":[]})", std::nullopt, 400,
       R"({"error":"bad request: destructive requests require confirm=true"})"},
      {"/v1/container/restore:stream", R"({"params":{"archivePath":"/a.tar","volumeStrategy":"skip","bindMountRemaps":[]},"confirm":true})", "no-such-host", 404,
       R"({"error":"unknown host"})"},
      // Served: the checks pass and the stream starts (its frames carry the outcome).
      {"/v1/container/backup:stream", R"({"containerId":"c","outputPath":"/o.tar","pause":false,"includeBindMountIndices":[],"overwriteOutput":false})", std::nullopt, 200,
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.host) headers.emplace_back("X-Tidewharf-Host", *c.host);
    const Reply reply = call(c.path, c.body, headers);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body << " " << reply.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(reply.body, c.answer) << c.path;
    }
  }
  EXPECT_EQ(call("/v1/image/pull:stream", "{}", {{"Content-Type", "text/plain"}}).status, 415u);

  // A catalogued method that is not streamed, and an unknown one, have no
  // stream: an empty 404.
  const DaemonContext daemon(dir_.path(), "s3cret", "2026-01-01T00:00:00+00:00", shared_, nullptr);
  for (const std::string method : {"list_container", "no_such_rpc"}) {
    auto answer = ::tidewharf::testing::run_async(serve_stream_endpoint(
        {.daemon = daemon, .backend = make_daemon_backend_context(daemon), .method = method, .body = json::object()}));
    EXPECT_EQ(answer.status, 404) << method;
    EXPECT_TRUE(answer.body.empty());
    EXPECT_FALSE(answer.stream);
  }
}

TEST_F(DaemonStreams, FollowLogsEndsWhenTheContainerStops) {
  const std::string id = start_container(unique("logs"), "echo one; sleep 0.3; echo two >&2; sleep 1");
  const auto frames = read_stream<ipc::LogLine>("/v1/container/logs:stream", {{"containerId", id}});
  remove_container(id);
  ASSERT_GE(frames.size(), 3u);
  expect_numbered(frames);
  EXPECT_EQ(frames.back().kind.type(), StreamFrameType::End);
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& f : frames) {
    if (const auto* line = f.kind.item()) lines.emplace_back(line->stream, line->line);
  }
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"stdout", "one"}, {"stderr", "two"}}));

  // The answer's own headers, in order.
  const Reply reply = call("/v1/container/logs:stream", json{{"containerId", id}}.dump(), {{"X-Tidewharf-Host", "LOCALHOST"}});
  EXPECT_EQ(reply.status, 200u);
  std::vector<std::string> names;
  for (const auto& [name, value] : reply.headers) {
    if (name == "content-type" || name == "cache-control" || name == "x-accel-buffering") names.push_back(name + ": " + value);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"content-type: application/x-ndjson", "cache-control: no-store",
                                             "x-accel-buffering: no"}));
  // The container is gone by now: the stream still answers 200 and ends
  // in one error frame.
  EXPECT_NE(reply.body.find("\"type\":\"error\""), std::string::npos) << reply.body;
}

// A container that writes its log far faster than lines reach the client:
// a client that keeps reading gets every line, in order. (Only a heartbeat
// that fell due while the queue was full may show as dropped.)
TEST_F(DaemonStreams, FollowLogsOfAFastContainerLosesNoLine) {
  constexpr int kLines = 3000;
  const std::string id = start_container(unique("fastlogs"), "seq 1 " + std::to_string(kLines));
  const auto started = Clock::now();
  const auto frames = read_stream<ipc::LogLine>("/v1/container/logs:stream", {{"containerId", id}});
  const auto took = Clock::now() - started;
  remove_container(id);
  ASSERT_FALSE(frames.empty());
  expect_numbered(frames);
  EXPECT_EQ(frames.back().kind.type(), StreamFrameType::End);
  int expected = 1;
  std::uint64_t dropped = 0;
  for (const auto& f : frames) {
    dropped += f.kind.dropped_count().value_or(0);
    if (const auto* line = f.kind.item()) {
      if (line->line != std::to_string(expected)) {
        ADD_FAILURE() << "line " << expected << " came as " << line->line;
        break;
      }
      ++expected;
    }
  }
  EXPECT_EQ(expected - 1, kLines);
  EXPECT_LE(dropped, static_cast<std::uint64_t>(took / std::chrono::seconds(15)));
}

TEST_F(DaemonStreams, StatsAndEventsFollowARunningContainer) {
  const auto since = std::to_string(std::time(nullptr) - 1);
  const std::string name = unique("events");
  std::string id;
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    id = start_container(name, "sleep 30");
  });
  const auto events = read_stream<ipc::DockerEvent>(
      "/v1/system/events:stream", {{"filters", {{"container", {name}}}}},
      [](const auto& frame) { return frame.kind.item() && frame.kind.item()->action == "start"; });
  starter.join();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind.item()->type, "container");
  expect_numbered(events);

  const auto stats = read_stream<ipc::StatsSnapshot>("/v1/container/stats:stream", {{"containerId", id}},
                                                     [](const auto& frame) { return frame.kind.item() != nullptr; });
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats.front().seq, 0u);
  EXPECT_NE(stats.back().kind.item(), nullptr);
  remove_container(id);
}

TEST_F(DaemonStreams, AMissingImageEndsInOneErrorFrame) {
  const auto frames = read_stream<ipc::PullImageProgress>(
      "/v1/image/pull:stream", {{"image", "127.0.0.1:9/tw/missing-" + std::to_string(::getpid())}, {"taskId", "gone"}});
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().kind.type(), StreamFrameType::Error);
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_FALSE(frames[i].kind.terminal());
  EXPECT_FALSE(shared_->pull_registry->contains("gone"));
}

TEST_F(DaemonStreams, BuildsFromScratch) {
  ::tidewharf::testing::TempDir context("tw-scratch");
  std::ofstream(context / "Dockerfile") << "FROM scratch\nLABEL tidewharf.test=scratch\n";
  ipc::BuildImageParams params;
  params.context_path = context.path().string();
  params.t = unique("scratch") + ":1";
  params.rm = true;
  const auto frames = read_stream<ipc::BuildImageProgress>("/v1/image/build:stream", ::tidewharf::json::to_value(params));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().kind.type(), StreamFrameType::End);
  expect_numbered(frames);
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/images/" + params.t + "/json").status, 200);
  ::tidewharf::testing::engine_request(*engine_, "DELETE", "/images/" + params.t);
}

}  // namespace
}  // namespace tidewharf::daemon
