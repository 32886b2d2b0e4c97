/*
 * Checks the json forms of the event view's records, the small rules beside them, and the
 * heartbeat stream. The first two tests are plain calls on values. The last one drives a stream
 * against a scripted engine with limits shortened to fractions of a second, and compares both the
 * order of its messages and the gaps between them.
 */
#include "gui/commands/logs/events.hpp"

#include <gtest/gtest.h>

#include <set>

#include "gui/state/engine_handles.hpp"
#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using testing::run_async;

// Each case goes from json text through the record reader into the query. Besides plain objects,
// the cases cover an unknown key ("hosts", ignored), null lists, and the positional array form,
// whose six places follow the field order of the record: the 1 in fifth place becomes since "1".
TEST(EventRecords, FilterReadsAndBuildsTheEngineQuery) {
  struct Case {
    std::string json;
    std::map<std::string, std::vector<std::string>> filters;
    std::optional<std::string> since, until;
  } cases[] = {
      {R"({"types":[]})", {}, {}, {}},
      {R"({"types":null,"hosts":["x"]})", {}, {}, {}},
      {R"({"types":["container"],"actions":["start","die"]})", {{"type", {"container"}}, {"event", {"start", "die"}}}, {}, {}},
      {R"({"containers":["c"],"images":["i"],"since":-5,"until":7})", {{"container", {"c"}}, {"image", {"i"}}}, "-5", "7"},
      {R"([["network"],null,null,null,1,null])", {{"type", {"network"}}}, "1", {}},
  };
  for (const Case& c : cases) {
    core::engine::EventOptions query = engine_events_query(json::read_text<EventFilterOptions>(c.json));
    EXPECT_EQ(query.filters, c.filters) << c.json;
    EXPECT_EQ(query.since, c.since) << c.json;
    EXPECT_EQ(query.until, c.until) << c.json;
  }
  EXPECT_TRUE(engine_events_query(std::nullopt).filters.empty());
  // Numbers must be written as integers: 5.0 is refused although its value is whole, and
  // 9223372036854775808 is one more than a signed 64-bit integer holds. The array form needs all
  // its places, so [1,2] fails too.
  for (const char* bad : {R"({"since":1.5})", R"({"since":5.0})", R"({"since":9223372036854775808})",
                          R"({"types":"container"})", R"({"types":[1]})", R"([1,2])", R"("x")"}) {
    EXPECT_THROW(json::read_text<EventFilterOptions>(bad), json::Error) << bad;
  }
}

TEST(EventRecords, MessagesStatusesAndSmallRules) {
  core::engine::EngineEventMessage bare;
  bare.type = "container";
  bare.action = "start";
  EXPECT_EQ(json::to_text(EventStreamMessage{connection_connecting()}), R"({"type":"status","data":{"status":"connecting"}})");
  EXPECT_EQ(json::to_text(EventStreamMessage{connection_error("Connection lost (heartbeat failed)")}),
            R"j({"type":"status","data":{"status":"error","message":"Connection lost (heartbeat failed)"}})j");
  EXPECT_EQ(json::to_text(connection_disconnected()), R"({"status":"disconnected"})");
  EXPECT_EQ(json::to_text(EventStreamMessage{bare}), R"({"type":"event","data":{"Type":"container","Action":"start"}})");
  EXPECT_EQ(json::to_text(EventStreamMessage{std::vector{bare}}),
            R"({"type":"batch","data":[{"Type":"container","Action":"start"}]})");

  // "b" is in both sets and so appears in neither list; only the differences are reported.
  HostSetChanges changes = host_set_changes(std::set<std::string>{"a", "b"}, std::set<std::string>{"c", "b"});
  EXPECT_EQ(changes.to_start, std::vector<std::string>{"c"});
  EXPECT_EQ(changes.to_stop, std::vector<std::string>{"a"});
  EXPECT_TRUE(host_set_changes(std::set<std::string>{"a"}, std::set<std::string>{"a"}).to_start.empty());

  EventWatchTimings timings;
  std::vector<long> delays;
  // The wait doubles from 1000 ms with each attempt: the fifth gives 16000, the sixth would give
  // 32000 and is held at 30000. The largest 32-bit attempt number checks that the doubling does
  // not overflow on the way to the cap.
  for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 4294967295u}) delays.push_back(reconnect_delay(n, timings).count());
  EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));

  struct Exit {
    std::string type, action;
    bool with_id;
    bool exited;
  } exits[] = {{"container", "die", true, true},      {"container", "kill", true, true},
               {"container", "Die", true, false},     {"container", "health_status: die", true, false},
               {"container", "restart", true, false}, {"network", "destroy", true, false},
               {"container", "stop", false, false}};
  // The action has to match exactly: "Die" and "health_status: die" do not count as an exit, while
  // "die" and "kill" on a container with an actor do.
  for (const Exit& e : exits) {
    core::engine::EngineEventMessage event;
    event.type = e.type;
    event.action = e.action;
    if (e.with_id) event.actor = core::engine::EngineEventActor{"c1", std::nullopt};
    EXPECT_EQ(exited_container_id(event).has_value(), e.exited) << e.type << " " << e.action;
  }
}

// A subscription that stays silent, on an engine that then answers nothing
// at all: the ping times out, and the reconnection waits grow.
TEST(EventStream, SilentSubscriptionAndHangingPingReconnectWithGrowingWaits) {
  testing::ScriptedEngine engine({{"GET /version", {200, R"({"ApiVersion":"1.41","Version":"24.0.0"})"}},
                                  {"GET /events", {200, "", 1 << 20, true}}});
  state::AppState state = state::new_app_state();
  run_async(state::set_current_connection(state, state::DockerClient::local("scripted", engine.socket_path()), "scripted"));
  EventWatchTimings timings{.heartbeat = std::chrono::milliseconds(200),
                            .ping_timeout = std::chrono::milliseconds(200),
                            .backoff_base = std::chrono::milliseconds(300),
                            .backoff_cap = std::chrono::milliseconds(30000)};
  struct Seen {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };
  auto body = [&]() -> boost::asio::awaitable<std::vector<Seen>> {
    EventsStreamWithHeartbeat stream(state, std::nullopt, timings);
    std::vector<Seen> seen;
    // Six messages cover the opening pair and two full rounds of error and reconnecting, enough to
    // compare the first wait with the second.
    for (int i = 0; i < 6; ++i) {
      auto result = co_await stream.next();
      seen.push_back({json::to_text(result->item()), std::chrono::steady_clock::now()});
    }
    co_return seen;
  };
  std::vector<Seen> seen = run_async(body());
  auto status = [](const std::string& s) { return R"({"type":"status","data":{"status":")" + s + "\"}}"; };
  EXPECT_EQ(seen[0].text, status("connecting"));
  EXPECT_EQ(seen[1].text, status("connected"));
  EXPECT_EQ(seen[2].text, R"j({"type":"status","data":{"status":"error","message":"Connection lost (heartbeat failed)"}})j");
  EXPECT_EQ(seen[3].text, status("reconnecting"));
  // Only the status of the second error is fixed here, not its text.
  EXPECT_NE(seen[4].text.find(R"("status":"error")"), std::string::npos) << seen[4].text;
  EXPECT_EQ(seen[5].text, status("reconnecting"));
  EXPECT_GE(seen[2].at - seen[1].at, std::chrono::milliseconds(400));  // silence, then the ping's limit
  EXPECT_GE(seen[3].at - seen[2].at, std::chrono::milliseconds(300));
  // The second wait is twice the 300 ms base. The upper bound below keeps the first wait under
  // that value, so the two together show the growth.
  EXPECT_GE(seen[5].at - seen[4].at, std::chrono::milliseconds(600));
  EXPECT_LT(seen[3].at - seen[2].at, std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace tidewharf::gui::commands
