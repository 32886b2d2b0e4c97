// The statistics, system data and process commands through the command
// handler: on the test engine where its own containers show the behaviour,
// on a scripted engine where exact answers or the requests sent matter.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

// Parsed before this file's `json` name, for the files batched after it.
#include "gui/commands/args.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reads the error document of a refused command. The expectation is non-fatal, so an answer that
// resolved is recorded as a failure but still parsed and handed to the caller's comparisons.
json rejected(const test_support::CommandAnswer& answer) {
  EXPECT_FALSE(answer.resolved) << answer.text;
  return json::parse(answer.text);
}

// Each channel message is one JSON frame. One without a "type" member compares unequal rather than
// throwing, because indexing the parsed temporary yields null for a missing key.
bool frame_of_type(const std::string& message, const char* type) { return json::parse(message)["type"] == type; }

// Fixture for the tests on the real test engine, which inherits the command runtime and the
// container creation.
class EngineDataCommands : public test_support::EngineCommandTest {
 protected:
  // Creates a container that does nothing for five minutes, well beyond the 20 s waits below, and
  // returns its id and name. With `start` false it is created but never runs, which is what these
  // tests mean by a stopped container.
  std::pair<std::string, std::string> sleeper(bool start = true) { return create_container({"sleep", "300"}, false, start); }
};

// Walks one container through refusal, streaming, an explicit stop, a second stream and its end
// when the container is removed.
TEST_F(EngineDataCommands, StatsStreamOnlyARunningContainersFullIdUntilStoppedOrGone) {
  const auto [id, name] = sleeper();
  const std::string stopped = sleeper(false).first;
  // The first two name a container that is running, but by short id and by name; the third is a
  // full id that is not running. All three must give the same error, so a caller cannot tell a
  // wrong form of id from a stopped container.
  for (const std::string& asked : {id.substr(0, 12), name, stopped}) {
    const json error = rejected(runtime_.call("stats", {{"id", asked}, {"channel", "channel:refused"}}));
    EXPECT_EQ(error, (json{{"type", "ContainerNotRunning"}, {"message", "Container not running"}})) << asked;
  }
  // All refused calls shared this channel, so its emptiness shows that none of them sent a frame
  // before failing.
  EXPECT_TRUE(runtime_.channel("channel:refused")->messages().empty());

  // The command answers null as soon as the stream is started; the samples arrive on the channel
  // afterwards, hence the waits.
  ASSERT_EQ(runtime_.call("stats", {{"id", id}, {"channel", "channel:s1"}}).text, "null");
  auto first = runtime_.channel("channel:s1");
  ASSERT_TRUE(first->wait_for([](const std::string& m) { return frame_of_type(m, "data"); }, 20s));
  const std::vector<std::string> first_messages = first->messages();
  // The wait just above saw a data frame, so the search result is dereferenced without a
  // comparison with end(). The messages are held in a named vector so that both iterators belong
  // to the same one.
  const auto data_frame = *std::find_if(first_messages.begin(), first_messages.end(),
                                        [](const std::string& m) { return frame_of_type(m, "data"); });
  // Parsed as ordered_json because plain nlohmann::json sorts its keys, which would hide the
  // member order compared below.
  const nlohmann::ordered_json sample = nlohmann::ordered_json::parse(data_frame)["payload"]["data"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : sample.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"read", "preread", "num_procs", "pids_stats", "network", "networks",
                                            "memory_stats", "blkio_stats", "cpu_stats", "precpu_stats", "storage_stats",
                                            "name", "id"}));
  // A member the engine left out is still present, as null, so the key list above stays complete.
  EXPECT_TRUE(sample["network"].is_null());
  EXPECT_EQ(sample["id"], id);
  // The stream passes on the engine's raw figures; a computed percentage belongs to
  // all_containers_stats.
  EXPECT_FALSE(sample.contains("cpu_percent"));

  // The registry knows the stream by command name and full container id, the same pair that
  // stop_stream receives as scope and id.
  const streams::StreamKey key{"stats", id};
  EXPECT_EQ(runtime_.call("stop_stream", {{"scope", "stats"}, {"id", id}}).text, "null");
  // Checked once, without polling: when stop_stream has answered, the registration must already be
  // gone.
  EXPECT_FALSE(runtime_.run(runtime_.ctx.state.stream_registry->is_stream_registered(key)));

  // The engine ends the samples of a container that goes: an end frame.
  ASSERT_EQ(runtime_.call("stats", {{"id", id}, {"channel", "channel:s2"}}).text, "null");
  auto second = runtime_.channel("channel:s2");
  ASSERT_TRUE(second->wait_for([](const std::string& m) { return frame_of_type(m, "data"); }, 20s));
  // The force flag lets the engine remove the container while it still runs, and 204 is its answer
  // for a removal that succeeded.
  ASSERT_EQ(::tidewharf::testing::engine_request(*engine_, "DELETE", "/containers/" + id + "?force=true").status, 204);
  EXPECT_TRUE(second->wait_for([](const std::string& m) { return frame_of_type(m, "end"); }, 20s));
  bool gone = false;
  // Seeing the end frame does not mean the stream is deregistered yet, so this polls up to 100
  // times at 20 ms, about two seconds in all.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !runtime_.run(runtime_.ctx.state.stream_registry->is_stream_registered(key));
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

// Looks up its own containers by id instead of asserting totals, so other containers on the same
// engine do not disturb it.
TEST_F(EngineDataCommands, InfoDiskUsageProcessesAndAllContainerStatistics) {
  std::vector<std::pair<std::string, std::string>> running = {sleeper(), sleeper(), sleeper()};
  const std::string stopped = sleeper(false).first;

  auto answer = runtime_.call("docker_info", json::object());
  ASSERT_TRUE(answer.resolved) << answer.text;
  const json info = json::parse(answer.text);
  EXPECT_TRUE(info["ID"].is_string());
  EXPECT_TRUE(info["MemTotal"].is_number_integer());

  answer = runtime_.call("system_df", json::object());
  ASSERT_TRUE(answer.resolved) << answer.text;
  // Ordered parsing again, since the order of the four sections is part of what is checked.
  const nlohmann::ordered_json df = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> sections;
  for (const auto& [key, value] : df.items()) sections.push_back(key);
  EXPECT_EQ(sections, (std::vector<std::string>{"images", "containers", "volumes", "buildCache"}));
  EXPECT_TRUE(std::any_of(df["containers"].begin(), df["containers"].end(),
                          [&](const auto& c) { return c["id"] == stopped; }));

  answer = runtime_.call("container_top", {{"containerId", running[0].first}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  const json processes = json::parse(answer.text);
  // Fatal, because the next lines index the first process.
  ASSERT_FALSE(processes.empty());
  EXPECT_NE(processes[0]["command"].get<std::string>().find("sleep"), std::string::npos) << answer.text;
  EXPECT_TRUE(processes[0].contains("pid"));
  // A container that never ran has no processes to list, so the engine's refusal must come back as
  // an Other error with the command's own prefix.
  const json top_error = rejected(runtime_.call("container_top", {{"containerId", stopped}}));
  EXPECT_EQ(top_error["type"], "Other");
  // rfind with position 0 can only match at the start, so a result of 0 means the message begins
  // with the prefix.
  EXPECT_EQ(top_error["message"].get<std::string>().rfind("Failed to get top processes: ", 0), 0U) << top_error;

  answer = runtime_.call("all_containers_stats", json::object());
  ASSERT_TRUE(answer.resolved) << answer.text;
  const json all = json::parse(answer.text);
  // The memory limit reported for all containers together is the host's memory, the same figure
  // docker_info gave above.
  EXPECT_EQ(all["total_memory_limit"], info["MemTotal"]);
  for (const auto& container : running) {
    const std::string& id = container.first;
    const std::string& name = container.second;
    // This command reports ids cut to 12 characters, whereas the stats command accepts only the
    // full id.
    const auto entry = std::find_if(all["containers"].begin(), all["containers"].end(),
                                    [&](const auto& c) { return c["id"] == id.substr(0, 12); });
    ASSERT_NE(entry, all["containers"].end()) << id;
    EXPECT_EQ((*entry)["name"], name);
    EXPECT_GT((*entry)["memory_usage"].get<std::uint64_t>(), 0U);
  }
  EXPECT_FALSE(std::any_of(all["containers"].begin(), all["containers"].end(),
                           [&](const auto& c) { return c["id"] == stopped.substr(0, 12); }));
}

// An engine with one running, one paused and one exited container and
// three images; statistics for the running one.
std::map<std::string, ::tidewharf::testing::ScriptedEngine::Reply> counted_engine_routes() {
  // The sample spends 500000000 ns of CPU time in the one second between preread and read, half of
  // one processor, which gives the 50.0 percent expected below. The engine's system-wide CPU
  // counter is left out.
  const std::string sample =
      R"({"read":"2024-05-01T10:00:01Z","preread":"2024-05-01T10:00:00Z","memory_stats":{"usage":100,"limit":1000},)"
      R"("cpu_stats":{"cpu_usage":{"total_usage":500000000}},"precpu_stats":{"cpu_usage":{"total_usage":0}}})";
  // Routes are keyed by method and path without the API version. The paused container also answers
  // with the sample, while the exited one answers 500, so a request for its statistics would fail.
  return {
      {"GET /version", {200, R"({"Version":"24.0.0","ApiVersion":"1.43","Components":[{"Name":"Engine"}]})"}},
      {"GET /containers/json",
       {200, R"([{"Id":"aaaaaaaaaaaaaaaa","Names":["/web"],"State":"running","ImageID":"sha256:a"},)"
             R"({"Id":"bbbbbbbbbbbbbbbb","Names":["/paused"],"State":"paused","ImageID":"sha256:b"},)"
             R"({"Id":"cccccccccccccccc","Names":["/done"],"State":"exited","ImageID":"sha256:c"}])"}},
      {"GET /images/json", {200, R"([{"Id":"sha256:a","Size":100},{"Id":"sha256:d","Size":50},{"Id":"sha256:e","Size":1}])"}},
      {"GET /info", {200, R"({"ID":"scripted","MemTotal":4096})"}},
      {"GET /containers/aaaaaaaaaaaaaaaa/stats", {200, sample}},
      {"GET /containers/bbbbbbbbbbbbbbbb/stats", {200, sample}},
      {"GET /containers/cccccccccccccccc/stats", {500, R"({"message":"not running"})"}},
  };
}

// Requests whose method and target, without the API version, begin with `prefix`.
std::size_t requests_to(::tidewharf::testing::ScriptedEngine& engine, const std::string& prefix) {
  std::size_t n = 0;
  for (std::string r : engine.requests()) {
    // Cuts the version out of the copied request line: in "GET /v1.43/info" the space is at 3 and
    // the next slash after the version at 10, so six characters go from position 4 and "GET /info"
    // remains.
    if (const auto at = r.find(" /v1."); at != std::string::npos) r.erase(at + 1, r.find('/', at + 2) - at - 1);
    // Adds one for a match at the very start. Longer targets count too, so a prefix without a
    // query also matches requests that carry one.
    n += r.rfind(prefix, 0) == 0;
  }
  return n;
}

TEST(ScriptedEngineDataCommands, OverviewCountsAndTheHostMemoryAskedOnce) {
  ::tidewharf::testing::ScriptedEngine engine(counted_engine_routes());
  // Declared after the engine and therefore destroyed before it, so the runtime never outlives the
  // socket it talks to.
  test_support::CommandRuntime runtime;
  runtime.use_engine(engine.socket_path());

  auto answer = runtime.call("overview_stats", json::object());
  ASSERT_TRUE(answer.resolved) << answer.text;
  // The paused container counts in the total but not as running. The image sizes add up to 100 +
  // 50 + 1 = 151, and of the listed images only sha256:a belongs to a container, the running one.
  EXPECT_EQ(answer.text, R"({"container":{"total":3,"running":1},"image":{"total":3,"size":151,"in_use":1}})");
  // Both the container counts and the images in use must come from a single listing.
  EXPECT_EQ(requests_to(engine, "GET /containers/json?all=true"), 1U) << ::testing::PrintToString(engine.requests());

  answer = runtime.call("all_containers_stats", json::object());
  ASSERT_TRUE(answer.resolved) << answer.text;
  json all = json::parse(answer.text);
  EXPECT_EQ(all["total_memory_limit"], 4096);
  // The running and the paused container have entries; the exited one has none.
  ASSERT_EQ(all["containers"].size(), 2U) << answer.text;
  EXPECT_EQ(all["containers"][0]["name"], "web");
  EXPECT_DOUBLE_EQ(all["containers"][0]["cpu_percent"].get<double>(), 50.0);
  // Two samples of 100 bytes each.
  EXPECT_EQ(all["total_memory_usage"], 200);
  // The second call must give the same limit without asking the engine again; the single GET /info
  // below covers both calls.
  answer = runtime.call("all_containers_stats", json::object());
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(json::parse(answer.text)["total_memory_limit"], 4096);
  EXPECT_EQ(requests_to(engine, "GET /info"), 1U) << ::testing::PrintToString(engine.requests());
}

TEST(ScriptedEngineDataCommands, PruneOfEveryCategoryWithTheBuildCacheThroughTheDockerCommandLine) {
  // Starts from the shared routes because the runtime still needs the version answer to connect,
  // then adds one prune answer per category.
  auto routes = counted_engine_routes();
  routes["POST /containers/prune"] = {200, R"({"ContainersDeleted":["x","y"],"SpaceReclaimed":10})"};
  // One image yields two entries here, an untagged name and a deleted id, and the expected count
  // below is 1, not 2.
  routes["POST /images/prune"] = {200, R"({"ImagesDeleted":[{"Untagged":"a:1"},{"Deleted":"sha256:a"}],"SpaceReclaimed":20})"};
  // No SpaceReclaimed member, which must be reported as 0.
  routes["POST /networks/prune"] = {200, R"({"NetworksDeleted":["n"]})"};
  routes["POST /volumes/prune"] = {200, R"({"VolumesDeleted":["v1","v2","v3"],"SpaceReclaimed":30})"};
  routes["POST /build/prune"] = {200, R"({"CachesDeleted":["c1","c2"],"SpaceReclaimed":2048})"};
  ::tidewharf::testing::ScriptedEngine engine(routes);
  test_support::CommandRuntime runtime;
  runtime.use_engine(engine.socket_path());

  auto answer = runtime.call("system_prune", {{"options", {{"containers", true}, {"images", true}, {"networks", true},
                                                          {"volumes", true}, {"buildCache", true}}}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  const json pruned = json::parse(answer.text);
  EXPECT_EQ(pruned["containers"], (json{{"count", 2}, {"spaceReclaimed", 10}}));
  EXPECT_EQ(pruned["images"], (json{{"count", 1}, {"spaceReclaimed", 20}}));
  EXPECT_EQ(pruned["networks"], (json{{"count", 1}, {"spaceReclaimed", 0}}));
  EXPECT_EQ(pruned["volumes"], (json{{"count", 3}, {"spaceReclaimed", 30}}));
  EXPECT_EQ(pruned["buildCache"]["count"], 2) << answer.text;
  // Only required to be positive; the exact figure is taken from the answer itself when the total
  // is checked. The other categories contribute 10 + 20 + 0 + 30 = 60.
  EXPECT_GT(pruned["buildCache"]["spaceReclaimed"].get<std::int64_t>(), 0) << answer.text;
  EXPECT_EQ(pruned["totalReclaimed"], 60 + pruned["buildCache"]["spaceReclaimed"].get<std::int64_t>());
  EXPECT_EQ(requests_to(engine, "POST /build/prune"), 1U) << ::testing::PrintToString(engine.requests());

  const std::size_t before = engine.requests().size();
  // A null category counts as not chosen, as do the absent ones, so every section is still present
  // but zero.
  answer = runtime.call("system_prune", {{"options", {{"containers", nullptr}}}});
  EXPECT_EQ(answer.text,
            R"({"containers":{"count":0,"spaceReclaimed":0},"images":{"count":0,"spaceReclaimed":0},)"
            R"("networks":{"count":0,"spaceReclaimed":0},"volumes":{"count":0,"spaceReclaimed":0},)"
            R"("buildCache":{"count":0,"spaceReclaimed":0},"totalReclaimed":0})");
  EXPECT_EQ(engine.requests().size(), before + 1);  // only the handle's check
  // Leaving out the options argument altogether is refused, unlike options that choose nothing.
  EXPECT_FALSE(runtime.call("system_prune", json::object()).resolved);
}

}  // namespace
}  // namespace tidewharf::gui::commands
