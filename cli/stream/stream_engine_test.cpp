// The streamed commands end to end: the built program, the daemon it
// starts, the private test engine and a registry on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "cli/engine_test_support.hpp"
#include "testing/local_registry.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::EngineCommands;
using test::error_line;
using test::unique;

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(json::parse(text.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

using StreamCommands = EngineCommands;

TEST_F(StreamCommands, ImageSubcommandsAndTheRegistry) {
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  testing::TempDir dir("tw-cli-reg");
  testing::LocalRegistry registry(dir);
  ASSERT_TRUE(registry.ready()) << testing::read_file(dir / "registry.log");
  const std::string repo = registry.host() + "/tw/" + unique("img");

  ok({"image", "tag", testing::kTestImage, repo, "--tag", "1"});
  EXPECT_NE(ok({"image", "list"}).out.find(repo), std::string::npos);
  EXPECT_TRUE(json::parse(ok({"image", "inspect", repo + ":1"}).out).is_object());
  EXPECT_TRUE(json::parse(ok({"image", "history", repo + ":1"}).out).is_array());

  // Push in human output: one line per progress payload that has text.
  const auto pushed = ok({"image", "push", repo, "--tag", "1"});
  EXPECT_NE(pushed.out.find("digest"), std::string::npos) << pushed.out;
  EXPECT_EQ(pushed.out.find("{"), std::string::npos) << pushed.out;
  ok({"--yes", "image", "remove", repo + ":1"});

  // Pull with --json: every frame, data frames carrying the engine's progress.
  const auto pulled = ok({"image", "pull", repo, "--tag", "1", "--json"});
  const auto frames = json_lines(pulled.out);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const json& f) {
    return f["type"] == "data" && f["payload"]["status"].get<std::string>().find("Status:") != std::string::npos;
  })) << pulled.out;
  EXPECT_TRUE(json::parse(ok({"image", "inspect", repo + ":1"}).out).is_object());

  // A pull of a tag the registry lacks: its error frame, then exit 1.
  const auto failed = home_.run({"image", "pull", repo, "--tag", "missing", "--json"});
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(json_lines(failed.out).back()["type"], "error") << failed.out;
  EXPECT_EQ(error_line(failed)["code"], "stream_error");

  // Export and import through files named relative to the program's folder.
  const auto archive = dir / "image.tar";
  ok({"image", "export", repo + ":1", archive.string()});
  EXPECT_GT(std::filesystem::file_size(archive), 0u);
  ok({"image", "import", archive.string(), "--quiet"});

  const auto refused = home_.run({"image", "prune"});
  EXPECT_EQ(error_line(refused)["code"], "confirmation_required");
  // A label no image has: the engine is shared with tests that build.
  const auto pruned = ok({"--yes", "image", "prune", "--filter", "label=" + unique("none"), "--filter", "dangling=true"});
  EXPECT_TRUE(json::parse(pruned.out).is_object()) << pruned.out;
  ok({"--yes", "image", "remove", repo + ":1"});
}

TEST_F(StreamCommands, ImageBuildPrintsItsLines) {
  testing::TempDir dir("tw-cli-build");
  std::ofstream(dir / "Dockerfile") << "FROM " << testing::kTestImage << "\nRUN echo built-here\n";
  const std::string tag = unique("built") + ":1";
  const auto built = ok({"image", "build", (dir / "Dockerfile").string(), "--context-path", dir.path().string(),
                         "--tag", tag});
  EXPECT_NE(built.out.find("built-here"), std::string::npos) << built.out;
  ok({"--yes", "image", "remove", tag});
}

TEST_F(StreamCommands, EventsBetweenSinceAndUntil) {
  const auto since = std::to_string(std::time(nullptr) - 1);
  const auto name = make_container(unique("events"));
  ok({"container", "start", name});
  const auto until = std::to_string(std::time(nullptr) + 1);
  const auto run = ok({"events", "--since", since, "--until", until, "--filter", "container=" + name});
  std::vector<std::string> actions;
  for (const auto& frame : json_lines(run.out)) {
    if (frame["type"] == "data") actions.push_back(frame["payload"]["action"]);
  }
  EXPECT_NE(std::find(actions.begin(), actions.end(), "create"), actions.end()) << run.out;
  EXPECT_NE(std::find(actions.begin(), actions.end(), "start"), actions.end()) << run.out;
  const auto bad = home_.run({"events", "--filter", "type"});
  EXPECT_EQ(error_line(bad)["message"], "invalid --filter 'type'");
}

TEST_F(StreamCommands, LogsSplitTheStreams) {
  const auto name = unique("logs");
  auto reply = engine("POST", "/containers/create?name=" + name,
                      json{{"Image", testing::kTestImage},
                           {"Cmd", {"sh", "-c", "echo out-1; echo err-1 >&2; sleep 1; echo out-2"}}}
                          .dump());
  ASSERT_EQ(reply.status, 201) << reply.body;
  cleanup_.push_back("/containers/" + name + "?force=true");
  ok({"container", "start", name});

  // Following ends when the container exits.
  const auto followed = ok({"container", "logs", name, "--follow"});
  EXPECT_EQ(followed.out, "out-1\nout-2\n");
  EXPECT_EQ(followed.err, "err-1\n");

  const auto snapshot = ok({"container", "logs", name});
  EXPECT_EQ(snapshot.out, "out-1\nout-2\n");
  EXPECT_EQ(snapshot.err, "err-1\n");
  const auto lines = json_lines(ok({"container", "logs", name, "--json"}).out);
  ASSERT_EQ(lines.size(), 3u);
  // The engine does not order the two streams against each other.
  EXPECT_NE(std::find(lines.begin(), lines.end(), json{{"stream", "stderr"}, {"timestamp", nullptr}, {"line", "err-1"}}),
            lines.end());

  const auto frames = json_lines(ok({"container", "logs", name, "--follow", "--json"}).out);
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                          [](const json& f) { return f["type"] == "data" && f["payload"]["line"] == "out-2"; }));
  const auto both = home_.run({"container", "logs", name, "--follow", "--until", "1"});
  EXPECT_EQ(error_line(both)["message"], "--until is incompatible with --follow");
}

TEST_F(StreamCommands, StatsFramesUntilInterrupted) {
  const auto name = make_container(unique("stats"));
  ok({"container", "start", name});
  const pid_t pid = home_.start({"container", "stats", name}, "stats");
  const auto out = home_.path() / "stats.out";
  EXPECT_TRUE(test::eventually([&] { return testing::read_file(out).find('\n') != std::string::npos; }));
  ::kill(pid, SIGINT);
  const auto run = home_.wait(pid, "stats");
  EXPECT_EQ(run.status, 130) << run.err;
  const auto first = json_lines(run.out).front();
  EXPECT_EQ(first["type"], "data") << run.out;
  EXPECT_TRUE(first["payload"].contains("cpuPercent")) << run.out;
}

}  // namespace
}  // namespace tidewharf::cli
