/*
 * Runs three collection passes against a test engine holding one busy container and two sleeping
 * ones. One baseline map goes through all passes, so the test sees it filled, used for a CPU
 * figure and pruned after a stop. Each step builds on the one before.
 */
#include "core/time_series/collector.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::time_series {
namespace {

TEST(TimeSeriesCollector, OneSamplePerRunningContainerWithCpuAgainstThePreviousPass) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  // The process id keeps container names apart when several test processes share an engine.
  const std::string prefix = "tw-collect-" + std::to_string(::getpid()) + "-";
  const std::vector<std::string> commands = {R"(["sh","-c","while :; do :; done"])", R"(["sleep","120"])",
                                             R"(["sleep","120"])"};
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + prefix + std::to_string(i),
                                                 R"({"Image":"tidewharf-test:latest","Cmd":)" + commands[i] + "}");
    ASSERT_EQ(created.status, 201) << created.body;
    ids.push_back(nlohmann::json::parse(created.body)["Id"]);
    ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + ids.back() + "/start").status, 204);
  }
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  CpuBaselineMap baselines;
  // Our containers' samples, in the order the pass gave them.
  auto ours = [&](const std::vector<StatsSample>& batch) {
    std::vector<StatsSample> kept;
    for (const auto& s : batch) {
      // The engine may run other containers too, so just the three created here are counted.
      if (std::find(ids.begin(), ids.end(), s.container_id) != ids.end()) kept.push_back(s);
    }
    return kept;
  };
  const auto first = ours(testing::run_async(collect_container_samples(client, "LOCALHOST", baselines)));
  ASSERT_EQ(first.size(), 3u);
  for (const auto& s : first) {
    EXPECT_EQ(s.host_id, "LOCALHOST");
    // With no earlier reading to measure against, the first pass reports 0 even for the busy loop.
    EXPECT_EQ(s.cpu_percent, 0) << s.container_id;
    EXPECT_TRUE(baselines.contains(s.container_id));
  }
  const auto second = ours(testing::run_async(collect_container_samples(client, "LOCALHOST", baselines)));
  ASSERT_EQ(second.size(), 3u);
  for (const auto& s : second) {
    // The sleepers may use next to no CPU, so no bound is put on their figure.
    if (s.container_id == ids[0]) EXPECT_GT(s.cpu_percent, 0) << "the busy loop";
  }
  // A stopped container is no longer listed, and forgotten.
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + ids[2] + "/stop?t=0").status, 204);
  const auto third = ours(testing::run_async(collect_container_samples(client, "LOCALHOST", baselines)));
  EXPECT_EQ(third.size(), 2u);
  // The map is rebuilt from the containers read in this pass, so the stopped one's entry is gone.
  EXPECT_FALSE(baselines.contains(ids[2]));
  for (const auto& id : ids) testing::engine_request(engine, "DELETE", "/containers/" + id + "?force=true");
}

}  // namespace
}  // namespace tidewharf::core::time_series
