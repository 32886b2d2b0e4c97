#include "gui/commands/image/build.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/commands/engine_command_test_support.hpp"
#include "platform/logging.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using test_support::EngineCommands;
using test_support::stream_closed;
using test_support::stream_frames;

std::string build_test_name(const std::string& what) {
  return "tw-b42-" + what + "-" + std::to_string(::getpid());
}

// A request in the object form with every required key; `changes` replaces
// or adds keys.
nlohmann::json build_request(const std::string& dockerfile_path, const std::string& tag,
                             const nlohmann::json& changes = nlohmann::json::object()) {
  nlohmann::json r = {{"dockerfile_path", dockerfile_path}, {"dockerfile", "Dockerfile"}, {"t", tag},
                      {"remote", ""}, {"q", false}, {"nocache", false}, {"cachefrom", nlohmann::json::array()},
                      {"pull", false}, {"rm", true}, {"forcerm", true}, {"cpusetcpus", ""},
                      {"buildargs", nlohmann::json::object()}, {"squash", false},
                      {"labels", nlohmann::json::object()}, {"networkmode", "default"}, {"platform", ""},
                      {"target", ""}};
  for (const auto& [key, value] : changes.items()) r[key] = value;
  return r;
}

// The same request by position: the 25 values before `version`.
nlohmann::json build_request_array(const std::string& dockerfile_path, const nlohmann::json& context_path) {
  return nlohmann::json::array({dockerfile_path, context_path, "Dockerfile", "tw-b42-never:1", nullptr, "", false,
                                false, nlohmann::json::array(), false, true, true, nullptr, nullptr, nullptr, "",
                                nullptr, nullptr, nlohmann::json::object(), nullptr, false, nlohmann::json::object(),
                                "default", "", ""});
}

bool build_registered(const EngineCommands& calls, const std::string& task) {
  return testing::run_async(calls.context().state.stream_registry->is_stream_registered({"image-build", task}));
}

// The running containers whose command holds `marker`.
std::size_t running_with(const testing::TestEngine& engine, const std::string& marker) {
  const auto listed = testing::engine_request(engine, "GET", "/containers/json");
  std::size_t n = 0;
  for (const auto& c : nlohmann::json::parse(listed.body)) n += c.value("Command", "").find(marker) != std::string::npos;
  return n;
}

TEST(BuildImageCommand, ReadsTheRequestInEitherFormAndRefusesBadOnes) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  // No such folder: an accepted request ends with the build's own error.
  const std::string missing = "/nonexistent-tw-b42/ctx";
  const std::string dockerfile = missing + "/Dockerfile";
  auto array_with = [&](nlohmann::json extra) {
    auto a = build_request_array(dockerfile, nullptr);
    for (auto& v : extra) a.push_back(v);
    return a;
  };
  auto short_array = build_request_array(dockerfile, nullptr);
  short_array.erase(short_array.end() - 1);
  struct Case {
    std::string what;
    nlohmann::json request;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"object form", build_request(dockerfile, "tw-b42-never:1", {{"memswap", -1}, {"unknown_key", 1}}), ""},
      {"25 values", array_with(nlohmann::json::array()), ""},
      {"26 values", array_with(nlohmann::json::array({"2"})), ""},
      {"24 values", short_array, "invalid length 24, expected struct BuildImageRequest with 26 elements"},
      {"27 values", array_with(nlohmann::json::array({"2", 1})), "invalid length 27, expected fewer elements in array"},
      {"negative memory", build_request(dockerfile, "x", {{"memory", -1}}),
       "invalid value: integer `-1`, expected u64"},
      {"fractional shmsize", build_request(dockerfile, "x", {{"shmsize", 1.5}}),
       "invalid type: floating point `1.5`, expected u64"},
      {"memswap past i64", build_request(dockerfile, "x", {{"memswap", 9223372036854775808ULL}}),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"camelCase path key",
       [&] {
         auto r = build_request(dockerfile, "x");
         r.erase("dockerfile_path");
         r["dockerfilePath"] = dockerfile;
         return r;
       }(),
       "missing field `dockerfile_path`"},
      {"no pull key",
       [&] {
         auto r = build_request(dockerfile, "x");
         r.erase("pull");
         return r;
       }(),
       "missing field `pull`"},
  };
  for (const auto& c : cases) {
    const std::string task = build_test_name("read");
    auto answer = calls.start("build_image", {{"request", c.request}, {"taskId", task}, {"channel", "channel:r"}});
    if (!c.refusal.empty()) {
      ASSERT_TRUE(calls.run_until([&] { return answer->count() == 1; })) << c.what;
      ASSERT_EQ(answer->rejected.size(), 1U) << c.what;
      EXPECT_NE(answer->rejected.front().find("invalid args `request` for command `build_image`: " + c.refusal),
                std::string::npos)
          << c.what << ": " << answer->rejected.front();
      EXPECT_TRUE(stream_frames(answer).empty()) << c.what;
      continue;
    }
    ASSERT_TRUE(calls.run_until([&] { return stream_closed(answer); })) << c.what;
    EXPECT_EQ(answer->resolved, std::vector<std::string>{"null"}) << c.what;
    const auto frames = stream_frames(answer);
    ASSERT_EQ(frames.size(), 1U) << c.what;
    EXPECT_EQ(frames[0]["seq"], 0) << c.what;
    EXPECT_EQ(frames[0]["type"], "error") << c.what;
    EXPECT_NE(frames[0].dump().find("Context path does not exist: " + missing), std::string::npos)
        << c.what << ": " << frames[0];
    // The forwarding task has let go of the key.
    EXPECT_TRUE(calls.run_until([&] { return !build_registered(calls, task); }))
        << c.what;
  }
  const auto no_task = calls.answer("build_image", {{"request", build_request(dockerfile, "x")}, {"channel", "channel:n"}});
  EXPECT_NE(no_task.text.find("command build_image missing required key taskId"), std::string::npos) << no_task.text;

  // No engine behind the connection: the engine step's error, and nothing
  // started, registered or sent.
  EngineCommands gone("/nonexistent-tw-b42/engine.sock");
  auto refused = gone.start("build_image", {{"request", build_request(dockerfile, "x")}, {"taskId", "g"}, {"channel", "channel:g"}});
  ASSERT_TRUE(gone.run_until([&] { return refused->count() == 1; }));
  ASSERT_EQ(refused->rejected.size(), 1U) << ::testing::PrintToString(refused->resolved);
  EXPECT_NE(refused->rejected.front().find("engine.sock"), std::string::npos) << refused->rejected.front();
  EXPECT_TRUE(stream_frames(refused).empty());
  EXPECT_FALSE(build_registered(gone, "g"));
}

// The real engine builds the request's tag with its labels and build
// arguments; a step that fails ends the stream with its error.
TEST(BuildImageCommand, BuildsThroughTheEngineAndEndsOnce) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  testing::TempDir dir("tw-b42-ctx");
  std::ofstream(dir / "Dockerfile") << "FROM " << testing::kTestImage
                                    << "\nARG GREETING\nRUN echo \"said-$GREETING\"\n";
  std::ofstream(dir / "Failing") << "FROM " << testing::kTestImage << "\nRUN exit 3\n";
  const std::string tag = build_test_name("built") + ":1";
  const std::string label = build_test_name("label");

  std::ostringstream log_text;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
  sink->set_pattern("%l %v");
  auto log = platform::module_logger("tidewharf_lib::commands::build");
  log->sinks().push_back(sink);
  struct Case {
    std::string what;
    nlohmann::json request;
    std::string type;
    std::string text;  // in a data frame for an end, in the error frame
  };
  const std::vector<Case> cases = {
      {"a build", build_request((dir / "Dockerfile").string(), tag,
                                {{"buildargs", {{"GREETING", "hello"}}}, {"labels", {{label, "yes"}}}, {"version", "2"}}),
       "end", "said-hello"},
      {"a failing step", build_request((dir / "Failing").string(), tag + "-no", {{"dockerfile", "Failing"}}), "error",
       "returned a non-zero code: 3"},
  };
  for (const auto& c : cases) {
    auto answer = calls.start("build_image", {{"request", c.request}, {"taskId", build_test_name("t")}, {"channel", "channel:b"}});
    ASSERT_TRUE(calls.run_until([&] { return stream_closed(answer); })) << c.what;
    EXPECT_EQ(answer->resolved, std::vector<std::string>{"null"}) << c.what;
    const auto frames = stream_frames(answer);
    std::size_t terminal = 0;
    bool seen = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i]["seq"], i) << c.what;
      terminal += frames[i]["type"] == "end" || frames[i]["type"] == "error";
      seen = seen || frames[i]["payload"].dump().find(c.text) != std::string::npos;
    }
    EXPECT_EQ(terminal, 1U) << c.what;
    EXPECT_EQ(frames.back()["type"], c.type) << c.what << ": " << frames.back();
    EXPECT_TRUE(seen) << c.what << ": " << nlohmann::json(frames).dump();
  }
  log->flush();
  log->sinks().pop_back();
  EXPECT_NE(log_text.str().find("info Building image: tag=" + tag + ", context=" + dir.path().string() +
                                ", dockerfile=Dockerfile"),
            std::string::npos)
      << log_text.str();

  const auto inspected = testing::engine_request(engine, "GET", "/images/" + tag + "/json");
  ASSERT_EQ(inspected.status, 200) << inspected.body;
  EXPECT_EQ(nlohmann::json::parse(inspected.body)["Config"]["Labels"][label], "yes") << inspected.body;
  testing::engine_request(engine, "DELETE", "/images/" + tag);
}

TEST(BuildImageCommand, StopStreamCancelsTheEngineBuild) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  testing::TempDir dir("tw-b42-stop");
  const std::string marker = build_test_name("stop");
  std::ofstream(dir / "Dockerfile") << "FROM " << testing::kTestImage << "\nRUN sleep 300 || echo " << marker << "\n";
  const std::string task = build_test_name("task");
  auto answer = calls.start("build_image", {{"request", build_request((dir / "Dockerfile").string(), marker + ":1")},
                                            {"taskId", task},
                                            {"channel", "channel:s"}});
  ASSERT_TRUE(calls.run_until([&] { return running_with(engine, marker) == 1; }))
      << nlohmann::json(stream_frames(answer)).dump();
  EXPECT_EQ(answer->resolved, std::vector<std::string>{"null"});
  // A stop under another id leaves the build alone.
  // The build keeps the loop busy: each stop is run only until it answers.
  auto stop = [&](const std::string& scope, const std::string& id) {
    auto stopped = calls.start("stop_stream", {{"scope", scope}, {"id", id}});
    EXPECT_TRUE(calls.run_until([&] { return stopped->count() == 1; })) << scope << " " << id;
    EXPECT_EQ(stopped->resolved.size(), 1U) << scope << " " << id;
  };
  stop("image-build", task + "-other");
  stop("image-pull", task);
  EXPECT_TRUE(build_registered(calls, task));
  EXPECT_EQ(running_with(engine, marker), 1U);

  stop("image-build", task);
  // The engine sees the request go and stops the step's container.
  EXPECT_TRUE(calls.run_until([&] { return running_with(engine, marker) == 0; }));
  EXPECT_FALSE(stream_closed(answer)) << nlohmann::json(stream_frames(answer)).dump();
  EXPECT_FALSE(build_registered(calls, task));
  EXPECT_EQ(testing::engine_request(engine, "GET", "/images/" + marker + ":1/json").status, 404);
  // Whatever the engine left of the step goes with the test.
  const auto all = testing::engine_request(engine, "GET", "/containers/json?all=1");
  for (const auto& c : nlohmann::json::parse(all.body)) {
    if (c.value("Command", "").find(marker) != std::string::npos) {
      testing::engine_request(engine, "DELETE", "/containers/" + c.value("Id", "") + "?force=true");
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
