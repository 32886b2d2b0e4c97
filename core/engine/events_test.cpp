#include "core/engine/events.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "core/engine/container_calls.hpp"
#include "core/error/core_api_error.hpp"
#include "json/text_reader.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::engine {
namespace {

using testing::run_async;

DockerEvent event_of(const char* message) {
  return to_docker_event(json::read_value<EngineEventMessage>(json::parse(message)));
}

TEST(DockerEvents, MapTheEnginesMessage) {
  struct Case {
    const char* message;
    const char* record;
  } cases[] = {
      {R"({"Type":"container","Action":"start","Actor":{"ID":"abc","Attributes":{"name":"web","image":"x"}},
           "scope":"local","time":1700000000,"timeNano":1700000000123456789})",
       R"({"timestamp":"2023-11-14T22:13:20+00:00","type":"container","action":"start",)"
       R"("actor":{"id":"abc","attributes":{"image":"x","name":"web"}},"scope":"local"})"},
      {R"({"time":0,"Action":"x","Actor":{"ID":"v"}})",
       R"({"timestamp":"1970-01-01T00:00:00+00:00","type":"","action":"x","actor":{"id":"v","attributes":{}},"scope":null})"},
      {R"({"Type":"","scope":"","time":1,"Actor":{}})",
       R"({"timestamp":"1970-01-01T00:00:01+00:00","type":"empty","action":"","actor":{"id":"","attributes":{}},"scope":"empty"})"},
      {R"({"Type":"Network","scope":"Swarm","time":-1})",
       R"({"timestamp":"1969-12-31T23:59:59+00:00","type":"network","action":"","actor":{"id":"","attributes":{}},"scope":"swarm"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_text(event_of(c.message)), c.record) << c.message;

  // Without a representable time the event carries the time it was read.
  for (const char* message : {R"({"Action":"a"})", R"({"Action":"a","time":99999999999999})"}) {
    auto e = event_of(message);
    ASSERT_GE(e.timestamp.size(), 20u) << e.timestamp;
    EXPECT_EQ(e.timestamp.substr(e.timestamp.size() - 6), "+00:00") << e.timestamp;
    EXPECT_GE(std::stoi(e.timestamp.substr(0, 4)), 2024) << e.timestamp;
  }
}

TEST(DockerEvents, StreamSeesAContainerStart) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineClient client(EngineEndpoint::unix_socket(engine.socket_path));
  const std::string name = "tw-events-" + std::to_string(::getpid());
  const std::string since = std::to_string(std::time(nullptr) - 1);
  // The engine closes the stream once `until` has passed: a generous bound
  // that ends the read even if the start never showed.
  const std::string until = std::to_string(std::time(nullptr) + 120);

  auto made = run_async(create_container_raw(
      client, name, std::nullopt,
      nlohmann::json{{"Image", ::tidewharf::testing::kTestImage}, {"Cmd", {"true"}},
                     {"HostConfig", {{"NetworkMode", "none"}}}}));
  const std::string id = made["Id"];
  run_async(start_container_raw(client, id));

  // Read from before the create until the start of our container arrives;
  // the engine replays the past events at once.
  std::vector<DockerEvent> seen;
  run_async([&]() -> boost::asio::awaitable<void> {
    auto stream = engine_events_stream(client, {.since = since, .until = until, .filters = {{"container", {id}}}});
    while (true) {
      auto event = co_await stream.next();
      if (!event) break;
      seen.push_back(*event);
      if (event->action == "start") break;
    }
  }());
  run_async(remove_container_raw(client, id, RemoveContainerOptions{.force = true}));

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().action, "create");
  const auto& start = seen.back();
  EXPECT_EQ(start.action, "start");
  EXPECT_EQ(start.type, "container");
  EXPECT_EQ(start.actor.id, id);
  EXPECT_EQ(start.actor.attributes.at("name"), name);
  EXPECT_EQ(start.scope, "local");
}

TEST(DockerEvents, StreamEndsWhenTheWindowCloses) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineClient client(EngineEndpoint::unix_socket(engine.socket_path));
  // A window wholly in the past: the engine replays it and closes the stream.
  auto count = run_async([&]() -> boost::asio::awaitable<int> {
    auto stream = engine_events_stream(client, {.since = "1", .until = "2"});
    int n = 0;
    while (true) {
      auto event = co_await stream.next();
      if (!event) break;
      ++n;
    }
    auto after = co_await stream.next();
    co_return after ? -1 : n;
  }());
  EXPECT_EQ(count, 0);
}

TEST(DockerEvents, FailuresArriveOnceThenTheStreamIsOver) {
  EngineClient client(EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"));
  auto outcome = run_async([&]() -> boost::asio::awaitable<std::string> {
    auto stream = engine_events_stream(client, {});
    std::string out;
    try {
      co_await stream.next();
      out = "no error";
    } catch (const error::CoreApiError& e) {
      out = std::string(e.code());
    }
    auto again = co_await stream.next();
    co_return out + (again ? " then more" : " then end");
  }());
  EXPECT_EQ(outcome, "docker_error then end");
}

}  // namespace
}  // namespace tidewharf::core::engine
