#include "core/engine/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/engine/api_version.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/idle_connections.hpp"
#include "core/engine/json_stream.hpp"
#include "core/engine/url.hpp"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <thread>

#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/sized_path.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::engine {
namespace {

using testing::run_async;

EngineClient client_for(const ::tidewharf::testing::TestEngine& engine) {
  return EngineClient(EngineEndpoint::unix_socket(engine.socket_path));
}

EngineError expect_engine_error(EngineClient client, std::string target) {
  try {
    run_async(client.get_json(std::move(target)));
  } catch (const EngineError& e) {
    return e;
  }
  ADD_FAILURE() << "expected an engine error";
  return EngineError::transport("", "");
}

TEST(EngineClient, NegotiatesAVersionAndReadsJson) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_for(engine);
  std::string version = run_async(client.api_version());
  auto parsed = parse_api_version(version);
  ASSERT_TRUE(parsed) << version;
  EXPECT_LE(*parsed, *parse_api_version(kPinnedApiVersion));

  auto info = run_async(client.get_json("/info"));
  EXPECT_TRUE(info.contains("ID")) << info.dump();
  // A copy shares the negotiated version and works on its own.
  EngineClient copy = client;
  EXPECT_TRUE(run_async(copy.get_json("/version")).contains("ApiVersion"));
}

TEST(EngineClient, ErrorStatusesCarryTheEnginesMessage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto missing = expect_engine_error(client_for(engine),
                                     Target("/volumes").segment("tw-no-such-volume").str());
  EXPECT_EQ(missing.kind(), EngineError::Kind::Api);
  EXPECT_EQ(missing.status(), 404u);
  EXPECT_NE(missing.message().find("tw-no-such-volume"), std::string::npos) << missing.message();
  EXPECT_EQ(std::string(missing.what()), "Docker responded with status code 404: " + missing.message());

  // Names with "/" or "?" stay names: they reach no other endpoint.
  for (const char* name : {"a/b", "prune?x=1", "x/json"}) {
    auto other = expect_engine_error(client_for(engine), Target("/volumes").segment(name).str());
    EXPECT_EQ(other.status(), 404u) << name;
  }
}

TEST(EngineClient, UnreachableEndpointsKeepTheirSystemError) {
  struct Case {
    EngineEndpoint endpoint;
    std::errc cause;
  } cases[] = {
      {EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"),
       std::errc::no_such_file_or_directory},
      {EngineEndpoint::tcp("127.0.0.1", 1), std::errc::connection_refused},
      // The credentials of an address never reach the error text.
      {parse_engine_endpoint("tcp://admin:s3cret@127.0.0.1:1"), std::errc::connection_refused},
  };
  for (const auto& c : cases) {
    auto error = expect_engine_error(EngineClient(c.endpoint), "/info");
    EXPECT_EQ(error.kind(), EngineError::Kind::Connect) << error.what();
    EXPECT_TRUE(error.cause() == c.cause) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.endpoint.to_string()), std::string::npos);
    EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
  }
}

// A Unix socket address holds a path of 107 bytes: one byte more is the
// connect's failure, with the system's error, like any other endpoint that
// cannot be reached.
TEST(EngineClient, ASocketPathTooLongForItsAddressFailsAsAConnect) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::TempDir dir("tw-long");
  const std::size_t longest = ::tidewharf::testing::kLongestUnixSocketPath;
  const std::string fits = ::tidewharf::testing::socket_link_of_length(dir / "fits", longest, engine.socket_path);
  EXPECT_TRUE(run_async(EngineClient(EngineEndpoint::unix_socket(fits)).get_json("/version")).contains("ApiVersion"));

  const std::string too_long =
      ::tidewharf::testing::socket_link_of_length(dir / "too-long", longest + 1, engine.socket_path);
  const EngineEndpoint endpoint = EngineEndpoint::unix_socket(too_long);
  auto error = expect_engine_error(EngineClient(endpoint), "/version");
  EXPECT_EQ(error.kind(), EngineError::Kind::Connect) << error.what();
  EXPECT_TRUE(error.cause() == std::errc::filename_too_long) << error.what();
  EXPECT_EQ(std::string(error.what()), "cannot connect to the engine at " + endpoint.to_string() + ": " +
                                           std::make_error_code(std::errc::filename_too_long).message());
  // Every kind of exchange fails the same way.
  EngineClient client(endpoint);
  EngineRequest ping{.target = "/_ping", .versioned = false};
  EXPECT_THROW(run_async(client.exchange(ping)), EngineError);
  EXPECT_THROW(run_async(client.stream(ping, [](std::string_view) {})), EngineError);
}

TEST(EngineClient, StreamsABodyPieceByPiece) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_for(engine);
  const std::string name = "tw-stream-" + std::to_string(::getpid());
  auto since = std::to_string(std::time(nullptr) - 1);
  run_async(client.call_json({.method = "POST",
                              .target = "/volumes/create",
                              .body = nlohmann::json{{"Name", name}}.dump()}));
  auto until = std::to_string(std::time(nullptr) + 1);

  JsonStreamSplitter splitter;
  std::vector<nlohmann::json> events;
  auto target = Target("/events")
                    .query("since", since)
                    .query("until", until)
                    .query("filters", R"({"type":["volume"]})")
                    .str();
  unsigned status = run_async(client.stream({.target = target}, [&](std::string_view piece) {
    for (auto& doc : splitter.feed(piece)) events.push_back(nlohmann::json::parse(doc));
  }));
  EXPECT_EQ(status, 200u);
  bool created = false;
  for (const auto& e : events) {
    created |= e.value("Action", "") == "create" && e["Actor"].value("ID", "") == name;
  }
  EXPECT_TRUE(created) << nlohmann::json(events).dump();
  run_async(client.call_json({.method = "DELETE", .target = Target("/volumes").segment(name).str()}));
}

TEST(EngineClient, SendsAFileAsTheBody) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_for(engine);
  ::tidewharf::testing::TempDir dir;
  const std::string name = "tw-body-file-" + std::to_string(::getpid());
  const auto body = dir / "body.json";
  { std::ofstream(body) << nlohmann::json{{"Name", name}}.dump(); }
  EngineRequest create{.method = "POST", .target = "/volumes/create", .body_file = body};
  auto created = run_async(client.call_json(std::move(create)));
  EXPECT_EQ(created.value("Name", ""), name) << created.dump();
  run_async(client.call_json({.method = "DELETE", .target = Target("/volumes").segment(name).str()}));
}

TEST(EngineClient, ABodyFileThatCannotBeReadFailsWithItsSystemError) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::TempDir dir;
  std::ofstream(dir / "entry") << "x";
  const std::pair<std::filesystem::path, std::errc> cases[] = {
      {dir / "missing", std::errc::no_such_file_or_directory},
      // A folder opens but cannot be read: the failure comes while sending.
      {dir.path(), std::errc::is_a_directory},
  };
  for (const auto& [path, cause] : cases) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size == 0) {
      ADD_FAILURE() << "this file system gives folders no size, so nothing would be read: " << path;
      continue;
    }
    EngineRequest request{.method = "POST", .target = "/_ping", .body_file = path, .versioned = false};
    try {
      run_async(client_for(engine).exchange(std::move(request)));
      ADD_FAILURE() << "sent " << path;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_condition(cause)) << path << ": " << e.what();
    }
  }
}

using ::tidewharf::testing::LoopbackRelay;

// A relay to the test engine over TCP and one over a Unix socket, each with
// the endpoint that reaches it.
struct CountedEndpoints {
  explicit CountedEndpoints(const std::string& engine_socket)
      : tcp(engine_socket), unix_relay(engine_socket, LoopbackRelay::UnixListen{(dir / "relay.sock").string()}) {}
  ::tidewharf::testing::TempDir dir;
  LoopbackRelay tcp;
  LoopbackRelay unix_relay;
  struct Case {
    const char* name;
    LoopbackRelay& relay;
    EngineEndpoint endpoint;
  };
  std::vector<Case> cases() {
    return {{"tcp", tcp, EngineEndpoint::tcp("127.0.0.1", tcp.port())},
            {"unix", unix_relay, EngineEndpoint::unix_socket((dir / "relay.sock").string())}};
  }
};

bool relay_settles(const LoopbackRelay& relay, int open) {
  for (int i = 0; i < 200; ++i) {
    if (relay.open_connections() == open) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(EngineClient, ExchangesInTurnShareOneConnection) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  CountedEndpoints relays(engine.socket_path);
  for (auto& c : relays.cases()) {
    EngineClient client(c.endpoint);
    const std::string name = "tw-keep-" + std::to_string(::getpid()) + "-" + c.name;
    // The version ping, then the call: each run on an io_context of its own.
    EXPECT_TRUE(run_async(client.get_json("/version")).contains("ApiVersion")) << c.name;
    // A copy with a short budget, an error status, a sending call and a
    // removal all go over the same connection.
    EngineClient checker = client.with_timeout(std::chrono::seconds(2));
    EngineRequest ping{.target = "/_ping", .versioned = false};
    EXPECT_EQ(run_async(checker.exchange(std::move(ping))).status, 200u) << c.name;
    EXPECT_EQ(run_async(client.exchange({.target = Target("/volumes").segment(name).str()})).status, 404u);
    run_async(client.call_json({.method = "POST", .target = "/volumes/create", .body = nlohmann::json{{"Name", name}}.dump()}));
    run_async(client.call_json({.method = "DELETE", .target = Target("/volumes").segment(name).str()}));
    EXPECT_EQ(c.relay.requests(), 6) << c.name;
    EXPECT_EQ(c.relay.connections(), 1) << c.name;
  }
}

TEST(EngineClient, ConcurrentExchangesEachHaveTheirOwnConnection) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LoopbackRelay relay(engine.socket_path);
  EngineClient client(EngineEndpoint::tcp("127.0.0.1", relay.port()));
  run_async(client.api_version());
  boost::asio::io_context io;
  int answered = 0;
  auto list = [](EngineClient c, int& done) -> boost::asio::awaitable<void> {
    nlohmann::json listed = co_await c.get_json("/containers/json?all=1");
    if (listed.is_array()) ++done;
  };
  for (int i = 0; i < 3; ++i) boost::asio::co_spawn(io, list(client, answered), boost::asio::detached);
  io.run();
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(relay.connections(), 3);
  // All three were kept: the next calls open none.
  for (int i = 0; i < 3; ++i) run_async(client.get_json("/version"));
  EXPECT_EQ(relay.connections(), 3);
}

TEST(EngineClient, AKeptConnectionThePeerClosedIsReplaced) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  CountedEndpoints relays(engine.socket_path);
  for (auto& c : relays.cases()) {
    EngineClient client(c.endpoint);
    run_async(client.get_json("/version"));
    // Closed while idle: the next call finds it closed and opens another.
    c.relay.drop_connections();
    ASSERT_TRUE(relay_settles(c.relay, 0)) << c.name;
    EXPECT_TRUE(run_async(client.get_json("/info")).contains("ID")) << c.name;
    EXPECT_EQ(c.relay.connections(), 2) << c.name;

    // Closed just as a request came on it: a request that changes nothing
    // is sent again on a new connection...
    c.relay.drop_at_next_request();
    EXPECT_TRUE(run_async(client.get_json("/info")).contains("ID")) << c.name;
    EXPECT_EQ(c.relay.connections(), 3) << c.name;
    // ...one that may change something is not: the engine could have
    // acted on it, so the caller hears of the broken connection.
    c.relay.drop_at_next_request();
    const std::string name = "tw-keep-lost-" + std::to_string(::getpid());
    EngineRequest create{.method = "POST", .target = "/volumes/create", .body = nlohmann::json{{"Name", name}}.dump()};
    try {
      run_async(client.call_json(std::move(create)));
      ADD_FAILURE() << c.name << ": a request on a lost connection was sent again";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), EngineError::Kind::Transport) << c.name << ": " << e.what();
    }
    EXPECT_EQ(c.relay.connections(), 3) << c.name;
    EXPECT_TRUE(run_async(client.get_json("/version")).contains("ApiVersion")) << c.name;
  }
}

TEST(EngineClient, AnIdleConnectionIsClosedAfterAWhile) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LoopbackRelay relay(engine.socket_path);
  // The client lives on, unused: what it kept does not stay open.
  EngineClient client(EngineEndpoint::tcp("127.0.0.1", relay.port()));
  run_async(client.get_json("/version"));
  EXPECT_EQ(relay.open_connections(), 1);
  bool closed = false;
  const auto limit = std::chrono::steady_clock::now() + IdleConnections::kMaxIdleTime + std::chrono::seconds(3);
  while (!closed && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closed = relay.open_connections() == 0;
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(run_async(client.get_json("/version")).contains("ApiVersion"));
  EXPECT_EQ(relay.connections(), 2);
}

TEST(EngineClient, StreamsKeepAConnectionOfTheirOwn) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LoopbackRelay relay(engine.socket_path);
  EngineClient client(EngineEndpoint::tcp("127.0.0.1", relay.port()));
  run_async(client.get_json("/version"));
  const std::string name = "tw-keep-stream-" + std::to_string(::getpid());
  auto watch_while_calling = [&]() -> boost::asio::awaitable<bool> {
    // An endless event stream stays open while calls go on beside it; an
    // event those calls cause arrives on it.
    const std::string since = std::to_string(std::time(nullptr) - 1);
    EngineRequest events{.target = Target("/events").query("since", since).query("filters", R"({"type":["volume"]})").str()};
    EngineBodyReader reader = co_await client.open_stream(std::move(events));
    EngineRequest create{.method = "POST", .target = "/volumes/create", .body = nlohmann::json{{"Name", name}}.dump()};
    co_await client.call_json(std::move(create));
    EngineRequest remove{.method = "DELETE", .target = Target("/volumes").segment(name).str()};
    co_await client.call_json(std::move(remove));
    JsonStreamSplitter splitter;
    while (std::optional<std::string> piece = co_await reader.next()) {
      for (const auto& doc : splitter.feed(*piece)) {
        const auto event = nlohmann::json::parse(doc);
        if (event.value("Action", "") == "destroy" && event["Actor"].value("ID", "") == name) co_return true;
      }
    }
    co_return false;
  };
  EXPECT_TRUE(run_async(watch_while_calling()));
  EXPECT_EQ(relay.connections(), 2);
  // The stream's connection ended with it; the calls' one is still kept.
  ASSERT_TRUE(relay_settles(relay, 1));
  run_async(client.get_json("/version"));
  EXPECT_EQ(relay.connections(), 2);
}

}  // namespace
}  // namespace tidewharf::core::engine
