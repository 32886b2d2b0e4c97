// The sampler in a running daemon on the test engine: a busy container
// held above a CPU threshold fires the rule through a webhook, and the
// switch that disables sampling leaves the tables empty.

#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "daemon/local_settings_test_support.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using json = nlohmann::json;
using test_support::Daemon;
using test_support::eventually;
namespace http = boost::beast::http;

// A running container of the test engine, removed at the end.
struct RunningContainer {
  RunningContainer(const testing::TestEngine& engine, const std::string& name, const std::string& cmd) : engine(engine) {
    const auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + name,
                                                 R"({"Image":"tidewharf-test:latest","Cmd":)" + cmd + "}");
    EXPECT_EQ(created.status, 201) << created.body;
    id = json::parse(created.body).value("Id", "");
    EXPECT_EQ(testing::engine_request(engine, "POST", "/containers/" + id + "/start").status, 204);
  }
  ~RunningContainer() { testing::engine_request(engine, "DELETE", "/containers/" + id + "?force=true"); }
  const testing::TestEngine& engine;
  std::string id;
};

std::int64_t raw_rows(const testing::TempDir& dir) {
  SQLite::Database db((dir / "tidewharf.db").string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT COUNT(*) FROM stats_samples_raw").getInt64();
}

TEST(SamplerProcess, ABusyContainerFiresItsCpuRuleThroughTheWebhook) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-sampler");
  testing::NotificationReceiver receiver({{"POST /hook", {200, "{}", {}}}});
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  RunningContainer busy(engine, "tw-sampler-busy-" + std::to_string(::getpid()), R"(["sh","-c","while :; do :; done"])");
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_SAMPLE_INTERVAL_SECONDS", "1"}, {"TIDEWHARF_DAEMON_DISABLE_SAMPLING", std::nullopt}},
                dir / "stderr");
  std::optional<json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = test_support::read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  const test_support::DaemonCalls call(*discovery);
  const json channel = call("notification_create",
                            {{"name", "Hook"}, {"url", "generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/hook"}});
  const json rule = call("alert_rule_upsert",
                         {{"name", "Busy"},
                          {"kind", "resource_threshold"},
                          {"scope", "container_ids"},
                          {"targetIds", {busy.id}},
                          {"params", {{"metric", "cpu"}, {"operator", ">="}, {"threshold", 50}, {"durationSeconds", 3}}},
                          {"cooldownSeconds", 3600},
                          {"severity", "critical"},
                          {"channels", {channel["id"]}}});

  const auto received = receiver.wait_for_requests(1, 90);
  ASSERT_EQ(received.size(), 1u) << daemon.stderr_text();
  EXPECT_EQ(json::parse(received[0].body),
            (json{{"title", "Critical: Busy"}, {"body", "Threshold breached on container " + busy.id}}));
  json events;
  ASSERT_TRUE(eventually([&] {
    events = call("alert_event_list", json::object());
    return !events.empty();
  }));
  EXPECT_EQ(events[0]["ruleId"], rule["id"]);
  EXPECT_EQ(events[0]["context"], (json{{"kind", "ResourceThreshold"}, {"containerId", busy.id}}));
  EXPECT_EQ(events[0]["deliveredChannels"], json::array({channel["id"]}));
  EXPECT_GT(raw_rows(dir), 0);
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

TEST(SamplerProcess, DisabledSamplingWritesNoRows) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-sampler");
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  RunningContainer idle(engine, "tw-sampler-idle-" + std::to_string(::getpid()), R"(["sleep","120"])");
  Daemon daemon(dir.path(),
                {{"TIDEWHARF_DAEMON_SAMPLE_INTERVAL_SECONDS", "1"}, {"TIDEWHARF_DAEMON_DISABLE_SAMPLING", "1"}},
                dir / "stderr");
  ASSERT_TRUE(eventually([&] { return test_support::read_discovery(dir.path()).has_value(); })) << daemon.stderr_text();
  // Three intervals: a sampler would have written a row by now.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(raw_rows(dir), 0);
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

}  // namespace
}  // namespace tidewharf::daemon
