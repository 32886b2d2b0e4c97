/*
 * Checks the sampling coroutine alone, with a ready-made engine in place of host resolution and
 * the observation broker. One test runs against a real engine and asserts only lower bounds,
 * because other tests share it. The other feeds fixed answers from scripted engines, which allows
 * exact counts and sums and lets single steps fail on purpose.
 */
#include "daemon/fleet/collector.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon::fleet {
namespace {

using core::fleet::CollectorError;
using core::fleet::HostId;
using core::fleet::HostSnapshot;
using core::host_resolver::DockerClient;

// Wraps a socket path as a resolved engine and runs the coroutine to its end, so the tests can
// inspect the result synchronously.
core::fleet::CollectResult collect_on(const std::string& socket, const std::string& host) {
  core::engine::EngineClient client(core::engine::EngineEndpoint::unix_socket(socket));
  core::container::ResolvedEngine engine{host, DockerClient::local(host, socket), client};
  return testing::run_async(collect_host_snapshot(std::move(engine), HostId{host}));
}

TEST(FleetCollector, CountsTheEnginesContainersAndFailingHealthchecks) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  // The process id keeps test processes that run at the same time from colliding on the container
  // name.
  const std::string name = "tw-fleet-sick-" + std::to_string(::getpid());
  // The check command "false" fails each time. Durations are in nanoseconds, so it runs every 100
  // ms, and with one retry the first failure already marks the container unhealthy.
  auto created = testing::engine_request(
      engine, "POST", "/containers/create?name=" + name,
      R"js({"Image":"tidewharf-test:latest","Cmd":["sleep","120"],
          "Healthcheck":{"Test":["CMD","false"],"Interval":100000000,"Timeout":1000000000,"Retries":1}})js");
  ASSERT_EQ(created.status, 201) << created.body;
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + name + "/start").status, 204);
  auto listing = [&] { return nlohmann::json::parse(testing::engine_request(engine, "GET", "/containers/json?all=1").body); };
  // Waits up to 200 times 50 ms, about 10 seconds plus the requests. Running out of time does not
  // fail here; the unhealthy count below does.
  for (int i = 0; i < 200 && listing().dump().find("(unhealthy)") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Other tests share the engine and make and remove containers meanwhile,
  // so only what this test's own container adds is certain.
  const auto result = collect_on(engine.socket_path, "LOCALHOST");
  // Removed before the assertions, since a failed ASSERT returns at once and would leave the
  // container behind; force is needed because it is still running.
  testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true");
  // The message operand is evaluated only when the assertion fails, so std::get does not throw on
  // a good result.
  ASSERT_TRUE(std::holds_alternative<HostSnapshot>(result)) << std::get<CollectorError>(result).message;
  const auto& s = std::get<HostSnapshot>(result);
  EXPECT_GE(s.containers.total, s.containers.running);
  EXPECT_GE(s.containers.unhealthy, 1u);
  EXPECT_GE(s.containers.running, 1u);
  EXPECT_EQ(s.engine_kind, core::fleet::EngineKind::Docker);
  EXPECT_EQ(s.host_id.value, "LOCALHOST");
  EXPECT_TRUE(s.images && *s.images >= 1u);
  EXPECT_TRUE(s.resources.cpu_percent && s.resources.mem_used_bytes && s.resources.disk_used_bytes);
  // The collector has no source for the disk's capacity and leaves this field unset.
  EXPECT_EQ(s.resources.disk_total_bytes, std::nullopt);
}

TEST(FleetCollector, ScriptedEngineAnswers) {
  // Each entry tests one counting rule: "a" is running and unhealthy, "b" has a capitalised state
  // and a health text that is not "(unhealthy)", "c" has exited, and "d" has neither state nor
  // status.
  const std::string containers = R"js([
      {"Id":"a","State":"running","Status":"Up 2 hours (unhealthy)"},
      {"Id":"b","State":"Running","Status":"Up (health: starting)"},
      {"Id":"c","State":"exited","Status":"Exited (0)"},
      {"Id":"d"}])js";
  const std::string df = R"js({"Images":[{"Id":"i","Size":100,"SharedSize":40},{"Id":"j","Size":10,"SharedSize":-1}],
      "Containers":[{"Id":"a","SizeRw":5}],"Volumes":[{"Name":"v","UsageData":{"Size":-1,"RefCount":1}}],
      "BuildCache":[{"ID":"b","Size":7}]})js";
  // The failing "/version" must cost only the engine kind, and the zero MemTotal must read as an
  // unknown total.
  testing::ScriptedEngine sizes({{"GET /version", {500, R"({"message":"no version"})"}},
                                 {"GET /containers/json", {200, containers}},
                                 {"GET /info", {200, R"({"MemTotal":0})"}},
                                 {"GET /system/df", {200, df}}});
  const auto ok = collect_on(sizes.socket_path(), "scripted-sizes");
  ASSERT_TRUE(std::holds_alternative<HostSnapshot>(ok)) << std::get<CollectorError>(ok).message;
  const auto& s = std::get<HostSnapshot>(ok);
  EXPECT_EQ(s.engine_kind, core::fleet::EngineKind::Unknown);
  // Running, total, unhealthy: only "a" matches the exact state and the health mark, while all
  // four entries, even the bare "d", count in the total.
  EXPECT_EQ(s.containers, (core::fleet::ContainerCounts{1, 4, 1}));
  EXPECT_EQ(s.images, 2u);
  // 60 + 11 (an unknown shared size leaves the whole size unique) + 5 + 7;
  // the volume's -1 is an unknown size, not a subtraction.
  EXPECT_EQ(s.resources.disk_used_bytes, 60u + 11u + 5u + 7u);
  EXPECT_EQ(s.resources.mem_total_bytes, std::nullopt);

  // The script holds no answer for "/version" or "/info", yet the disk usage error is the one
  // expected: neither gap ends the collection earlier.
  testing::ScriptedEngine no_df({{"GET /containers/json", {200, "[]"}}, {"GET /system/df", {500, R"({"message":"df broke"})"}}});
  const auto failed = collect_on(no_df.socket_path(), "scripted-nodf");
  ASSERT_TRUE(std::holds_alternative<CollectorError>(failed));
  const auto& e = std::get<CollectorError>(failed);
  EXPECT_EQ(e.kind, CollectorError::Kind::Unreachable);
  EXPECT_EQ(e.reason, core::fleet::UnreachableReason::Other);
  EXPECT_TRUE(e.message.starts_with("read engine disk usage: ")) << e.message;

  // With nothing scripted the version probe fails as well, but the listing is the first step whose
  // failure is reported.
  testing::ScriptedEngine no_list({});
  const auto unlisted = collect_on(no_list.socket_path(), "scripted-nolist");
  ASSERT_TRUE(std::holds_alternative<CollectorError>(unlisted));
  EXPECT_TRUE(std::get<CollectorError>(unlisted).message.starts_with("list containers: "))
      << std::get<CollectorError>(unlisted).message;
}

}  // namespace
}  // namespace tidewharf::daemon::fleet
