// The alert engine in a running daemon on the test engine: a container that
// exits non-zero fires a rule, whose webhook gets the message and whose
// firing shows in the event list.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "daemon/local_settings_test_support.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using json = nlohmann::json;
using test_support::Daemon;
using test_support::eventually;
namespace http = boost::beast::http;

TEST(AlertsProcess, ANonZeroExitReachesTheWebhookAndTheEventList) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-alerts");
  testing::NotificationReceiver receiver({{"POST /hook", {200, "{}", {}}}});
  // The local engine through a relay, to see when the watcher's stream is open.
  testing::LoopbackRelay relay(engine.socket_path);
  test_support::persist_local_tcp_engine(dir.path(), relay.url());
  Daemon daemon(dir.path(), {{"TIDEWHARF_NOTIFICATION_SECRET_STORE", std::nullopt}}, dir / "stderr");
  std::optional<json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = test_support::read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  const test_support::DaemonCalls call(*discovery);

  // The rule watches only this container, so other tests' containers on the
  // shared engine cannot fire it.
  const std::string name = "tw-alerts-exit-" + std::to_string(::getpid());
  const auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + name,
                                               R"({"Image":"tidewharf-test:latest","Cmd":["sh","-c","sleep 1; exit 3"]})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string container_id = json::parse(created.body)["Id"];
  const json channel = call("notification_create",
                            {{"name", "Hook"}, {"url", "generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/hook"}});
  const json rule = call("alert_rule_upsert", {{"name", "Exit three"},
                                               {"kind", "container_exit_non_zero"},
                                               {"scope", "container_ids"},
                                               {"targetIds", {container_id}},
                                               {"params", json::object()},
                                               {"severity", "warning"},
                                               {"channels", {channel["id"]}}});
  // The first comparison starts the local watcher at once; the container
  // exits a moment after its start, so the stream that opened is reading.
  ASSERT_TRUE(eventually([&] { return relay.open_connections() > 0; })) << daemon.stderr_text();
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + container_id + "/start").status, 204);

  const auto received = receiver.wait_for_requests(1, 60);
  ASSERT_EQ(received.size(), 1u) << daemon.stderr_text();
  EXPECT_EQ(json::parse(received[0].body), (json{{"title", "Warning: Exit three"}, {"body", "Container event matched rule Exit three"}}));
  json events;
  ASSERT_TRUE(eventually([&] {
    events = call("alert_event_list", json::object());
    return !events.empty();
  }));
  EXPECT_EQ(events[0]["ruleId"], rule["id"]);
  EXPECT_EQ(events[0]["hostId"], "LOCALHOST");
  EXPECT_EQ(events[0]["context"], (json{{"kind", "ContainerExitNonZero"}}));
  EXPECT_EQ(events[0]["deliveredChannels"], json::array({channel["id"]}));

  testing::engine_request(engine, "DELETE", "/containers/" + container_id + "?force=true");
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

// A saved host gets its watcher at the next comparison with the saved
// hosts, and loses it (its stream closed) at the first one after its
// observation switch goes off.
TEST(AlertsProcess, TheWatchedHostsFollowTheObservationSwitch) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-alerts");
  testing::LoopbackRelay relay(engine.socket_path);
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  Daemon daemon(dir.path(), {}, dir / "stderr");
  std::optional<json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = test_support::read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  const test_support::DaemonCalls call(*discovery);
  const json host = call("host_create", {{"label", "relay"}, {"icon", "i"}, {"connectionType", "tcp"},
                                         {"address", "127.0.0.1"}, {"port", relay.port()}});
  ASSERT_TRUE(eventually([&] { return relay.open_connections() > 0; })) << daemon.stderr_text();
  const auto switched_off = std::chrono::steady_clock::now();
  call("fleet_set_host_observed", {{"hostId", host["id"]}, {"observed", false}});
  ASSERT_TRUE(eventually([&] { return relay.open_connections() == 0; })) << daemon.stderr_text();
  // One comparison every 5 s after the previous one ends.
  EXPECT_LT(std::chrono::steady_clock::now() - switched_off, std::chrono::seconds(12));
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

}  // namespace
}  // namespace tidewharf::daemon
