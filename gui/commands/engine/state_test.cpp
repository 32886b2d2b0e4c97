/*
 * Runs the endpoint probes, the validators and the host ping against live, scripted and absent
 * engines and compares the JSON or number they answer. The commands are coroutines that run_async
 * drives to their result, so a test reads as plain calls. An endpoint that does not answer comes
 * back as data with reachable false, while arguments of the wrong shape are thrown as InvalidArgs,
 * and the tests keep the two outcomes apart. Tests that need the real engine start with
 * TIDEWHARF_REQUIRE_ENGINE.
 */
#include "gui/commands/engine/state.hpp"

#include <gtest/gtest.h>

#include "gui/commands/args.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/scoped_env.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/sized_path.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::ordered_json;
using testing::run_async;

TEST(StateCommands, ProbesOfTheTestEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  // The blanks around the path must be gone from resolvedEndpoint. The preference says podman
  // although the engine is docker, so detectedKind has to come from the engine's answer and not
  // from the preference.
  ordered_json socket = run_async(probe_runtime_socket({{"path", "  " + engine.socket_path + " "}, {"preference", "podman"}}));
  EXPECT_EQ(socket["reachable"], true);
  EXPECT_EQ(socket["transport"], "socket");
  EXPECT_EQ(socket["resolvedEndpoint"], engine.socket_path);
  EXPECT_EQ(socket["context"]["preference"], "podman");
  EXPECT_EQ(socket["context"]["detectedKind"], "docker");
  EXPECT_TRUE(socket["context"].contains("serverApiVersion"));
  EXPECT_EQ(run_async(validate_socket_path({{"path", engine.socket_path}})), true);

  // The relay puts the same engine behind a loopback TCP port, so the TCP probe can be tried
  // without an engine that listens on TCP itself.
  testing::LoopbackRelay relay(engine.socket_path);
  const std::string hostport = "127.0.0.1:" + std::to_string(relay.port());
  for (const std::string& address : {"tcp://" + hostport, hostport}) {
    ordered_json tcp = run_async(probe_runtime_tcp({{"address", address}, {"preference", "auto"}}));
    // The dumped text pins the key order too. The context is copied from the answer, so it is
    // checked separately below.
    EXPECT_EQ(tcp.dump(), ordered_json({{"reachable", true},
                                        {"transport", "tcp"},
                                        {"resolvedEndpoint", "http://" + hostport},
                                        {"context", tcp["context"]}})
                              .dump());
    EXPECT_EQ(tcp["context"]["detectedKind"], "docker");
  }
  EXPECT_EQ(run_async(validate_tcp_address({{"address", hostport}})), true);
}

// A socket path one byte longer than a socket address holds answers
// unreachable, where the same engine behind the longest path that fits
// answers.
TEST(StateCommands, SocketPathsAtTheEdgeOfASocketAddress) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-long");
  const std::size_t longest = testing::kLongestUnixSocketPath;
  for (const std::size_t length : {longest, longest + 1}) {
    // Both links lead to the same live engine, which leaves the length of the path as the only
    // reason for a different outcome.
    const std::string link = testing::socket_link_of_length(dir / std::to_string(length), length, engine.socket_path);
    const bool fits = length == longest;
    EXPECT_EQ(run_async(validate_socket_path({{"path", link}})), fits) << link;
    ordered_json probe = run_async(probe_runtime_socket({{"path", link}, {"preference", "podman"}}));
    EXPECT_EQ(probe["reachable"], fits) << link;
    // The path is reported whole even when it is too long to connect to.
    EXPECT_EQ(probe["resolvedEndpoint"], link);
    EXPECT_EQ(probe["context"]["detectedKind"], fits ? "docker" : "unknown") << link;
  }
}

TEST(StateCommands, UnreachableEndpointsAreOutcomesNotErrors) {
  // Comparing the whole text shows that an unreachable context has just two keys, without
  // serverApiVersion.
  ordered_json missing = run_async(probe_runtime_socket({{"path", " /nonexistent/d.sock"}, {"preference", "docker"}}));
  EXPECT_EQ(missing.dump(),
            R"({"reachable":false,"transport":"socket","resolvedEndpoint":"/nonexistent/d.sock",)"
            R"("context":{"preference":"docker","detectedKind":"unknown"}})");
  EXPECT_EQ(run_async(validate_socket_path({{"path", "/nonexistent/d.sock"}})), false);

  // The variable stays unset until the test ends, so the podman path below does not depend on the
  // session running it.
  testing::ScopedEnv no_runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
  ordered_json podman = run_async(probe_runtime_socket({{"path", ""}, {"preference", "podman"}}));
  EXPECT_EQ(podman["resolvedEndpoint"], "/run/podman/podman.sock");

  ordered_json dead = run_async(probe_runtime_tcp({{"address", "127.0.0.1:1"}, {"preference", "auto"}}));
  EXPECT_EQ(dead["reachable"], false);
  EXPECT_EQ(dead["resolvedEndpoint"], "http://127.0.0.1:1");
  ordered_json tls = run_async(probe_runtime_tcp({{"address", "https://e:2376"}, {"preference", "auto"}}));
  EXPECT_EQ(tls["resolvedEndpoint"], "https://e:2376");
  EXPECT_EQ(tls["reachable"], false);
}

TEST(StateCommands, AnEngineAnsweringOnlyThePingIsReachableAndJudgedByItsEndpoint) {
  // The ping gets 200 and the version request 500: reachable follows the ping, and the failed
  // version request only costs the context its serverApiVersion.
  testing::ScriptedEngine stand_in({{"GET /_ping", {200, "OK"}}, {"GET /version", {500, R"({"message":"no"})"}}});
  ordered_json probe = run_async(probe_runtime_socket({{"path", stand_in.socket_path()}, {"preference", "auto"}}));
  EXPECT_EQ(probe["reachable"], true);
  EXPECT_EQ(probe["context"].dump(), R"({"preference":"auto","detectedKind":"compatible"})");
}

TEST(StateCommands, PingAndArgumentErrors) {
  // Ping programs read a leading dash or slash as an option, so neither text may pass as a host.
  EXPECT_EQ(run_async(ping_host({{"address", "-t"}})), -1);
  EXPECT_EQ(run_async(ping_host({{"address", "/t"}})), -1);
  const double local = run_async(ping_host({{"address", "127.0.0.1"}})).get<double>();
  // Whether an echo gets through depends on the machine, so -1 passes as well as a time of zero or
  // more.
  EXPECT_TRUE(local == -1 || local >= 0) << local;
  // The text is only the start of the expected message, since a parser's detail may follow the
  // colon.
  struct Case {
    nlohmann::json args;
    std::string text;
  } cases[] = {
      {nlohmann::json::object(), "command probe_runtime_socket missing required key path"},
      {{{"path", 5}, {"preference", "auto"}}, "invalid args `path` for command `probe_runtime_socket`: "},
      {{{"path", "/x"}, {"preference", "moby"}}, "invalid args `preference` for command `probe_runtime_socket`: "},
  };
  for (const auto& c : cases) {
    try {
      run_async(probe_runtime_socket(c.args));
      // Reached only when the call returned instead of throwing.
      ADD_FAILURE() << c.args.dump();
    } catch (const InvalidArgs& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
