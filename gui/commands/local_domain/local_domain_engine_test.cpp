/*
 * Drives the create, list and delete commands through LocalDomainHarness and compares their
 * answers as JSON, while requests made with the harness's curl show what the proxy does with a
 * stored domain. Most tests talk to a real Docker engine, directly or through a loopback relay
 * that can be stalled; the Podman test brings a scripted engine instead. Settings are written
 * before a command runs, because each creation qualifies the engine afresh from them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "core/host_resolver/engine_kind.hpp"
#include "gui/commands/local_domain/local_domain.hpp"
#include "gui/commands/local_domain/local_domain_test_support.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/published_web.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using Json = nlohmann::json;
using test_support::LocalDomainHarness;

// The process id keeps test programs that share one engine apart. Within a process the `what` part
// must differ for each container that is really created.
std::string ld_unique_name(const std::string& what) { return "tw-ldc-" + what + "-" + std::to_string(::getpid()); }

// The defaults pass the argument checks, so a test spells out only what it wants to vary. `port`
// is an int so that values outside the command's 16 bits, such as 70000, can be sent.
Json ld_create_args(const std::string& container, const std::string& subdomain, int port = 80,
                 const std::string& protocol = "tcp", const std::string& host = "LOCALHOST") {
  return {{"hostId", host}, {"containerName", container}, {"subdomain", subdomain}, {"containerPort", port},
          {"protocol", protocol}};
}

Json ld_other_error(const std::string& message) { return {{"type", "Other"}, {"message", message}}; }

TEST(LocalDomainCommands, CreateServeListAndDelete) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LocalDomainHarness h;
  h.use_socket(engine.socket_path);
  testing::PublishedWeb web(engine, ld_unique_name("web"), {"127.0.0.1"});
  EXPECT_EQ(h.resolved("list_local_domains"), Json::array());

  // Blanks and capitals are given on purpose: " App-1 " is stored as app-1 and "TCP" as tcp.
  const Json created = h.resolved("create_local_domain", ld_create_args(web.name(), " App-1 ", 80, "TCP"));
  EXPECT_EQ(created["domain"], "app-1.tidewharf.localhost");
  EXPECT_EQ(created["protocol"], "tcp");
  EXPECT_EQ(created["containerPort"], 80);
  EXPECT_EQ(created["targetState"], "ready");
  EXPECT_EQ(created["hostId"], "LOCALHOST");
  EXPECT_TRUE(created["createdAt"].get<std::string>().ends_with("+00:00")) << created;
  EXPECT_EQ(created["id"].get<std::string>().size(), 36u);

  // busybox httpd serves the container's own files: its hostname is its id's start.
  EXPECT_EQ(h.curl("app-1.tidewharf.localhost", "/etc/hostname"), web.id().substr(0, 12) + "\n 200");

  EXPECT_EQ(h.resolved("list_local_domains"), Json::array({created}));
  EXPECT_EQ(h.resolved("list_container_local_domains", {{"hostId", "LOCALHOST"}, {"containerName", web.name()}}),
            Json::array({created}));
  // The host id is matched exactly, so the lower-case form finds no rows and is no error.
  EXPECT_EQ(h.resolved("list_container_local_domains", {{"hostId", "localhost"}, {"containerName", web.name()}}),
            Json::array());

  // An unknown id is answered like a real deletion, and the next line shows that the existing row
  // survived it.
  EXPECT_EQ(h.resolved("delete_local_domain", {{"id", "no-such-id"}}), nullptr);
  EXPECT_EQ(h.resolved("list_local_domains").size(), 1u);
  EXPECT_EQ(h.resolved("delete_local_domain", {{"id", created["id"]}}), nullptr);
  EXPECT_EQ(h.resolved("list_local_domains"), Json::array());
  // curl reports 000 when it got no HTTP response at all. A proxy that runs without a target would
  // answer 502.
  EXPECT_TRUE(h.curl("app-1.tidewharf.localhost").ends_with(" 000")) << "the proxy stops with the last record";
}

TEST(LocalDomainCommands, EachFailureOfTheCreationReachesTheFrontEndAsThePartSays) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LocalDomainHarness h;
  h.use_socket(engine.socket_path);
  testing::PublishedWeb web(engine, ld_unique_name("cw"), {"127.0.0.1"});
  testing::PublishedWeb unpublished(engine, ld_unique_name("cu"), {});
  testing::PublishedWeb stopped(engine, ld_unique_name("cs"), {"127.0.0.1"});
  // With t=0 the engine grants no grace period before it kills the container, so the stop does not
  // hold up the test.
  testing::engine_request(engine, "POST", "/containers/" + stopped.name() + "/stop?t=0");
  // This row is what the "Taken" case collides with, and it must be the only one left at the end.
  ASSERT_EQ(h.resolved("create_local_domain", ld_create_args(web.name(), "taken"))["domain"],
            "taken.tidewharf.localhost");
  const std::string missing = ld_unique_name("absent");

  struct Case {
    const char* name;
    Json args;
    Json expected;  // the whole error, or only its type when it has no "message"
  };
  // The table also pins the order of the checks: host id, container, published service, then the
  // subdomain rule. "-x" gets the hyphen message on a running container but DockerApiError on a
  // missing one. The name "a" can be used again and again because none of these cases stores it.
  const std::vector<Case> cases = {
      {"the host id in lower case", ld_create_args(web.name(), "a", 80, "tcp", "localhost"),
       ld_other_error("Local Domains are limited to the local Docker Host")},
      {"an empty host id", ld_create_args(web.name(), "a", 80, "tcp", ""),
       ld_other_error("Local Domains are limited to the local Docker Host")},
      {"a stopped container", ld_create_args(stopped.name(), "a"), ld_other_error("container is not running")},
      {"an unpublished service", ld_create_args(unpublished.name(), "a"),
       ld_other_error("container service is not published")},
      {"container port 0", ld_create_args(web.name(), "a", 0), ld_other_error("container service is not published")},
      {"udp", ld_create_args(web.name(), "a", 80, "udp"), ld_other_error("container service is not published")},
      {"a taken name", ld_create_args(web.name(), "Taken"),
       {{"type", "Conflict"}, {"message", "taken.tidewharf.localhost is already taken by another Local Domain"}}},
      {"the name rule after the engine checks", ld_create_args(web.name(), "-x"),
       ld_other_error("\"-x\" is not a valid subdomain: it must not start or end with a hyphen")},
      {"a missing container before the name rule", ld_create_args(missing, "-x"), {{"type", "DockerApiError"}}},
  };
  for (const Case& c : cases) {
    Json error = h.refused("create_local_domain", c.args);
    const Json full = error;
    // The engine words its own errors, so for those only the type is compared; `full` keeps the
    // message for the failure output.
    if (!c.expected.contains("message")) error.erase("message");
    EXPECT_EQ(error, c.expected) << c.name << ": " << full;
  }
  // A missing key, an explicit null and numbers on either side of the 16-bit range. Container "c"
  // need not exist, since these calls fail before the engine is asked. The error has to name the
  // argument at fault.
  const std::vector<std::pair<Json, std::string>> refused_args = {
      {{{"hostId", "LOCALHOST"}, {"containerName", "c"}, {"subdomain", "a"}, {"containerPort", 80}}, "protocol"},
      {{{"hostId", "LOCALHOST"}, {"containerName", "c"}, {"subdomain", "a"}, {"containerPort", 80},
        {"protocol", nullptr}},
       "protocol"},
      {ld_create_args("c", "a", 70000), "containerPort"},
      {ld_create_args("c", "a", -1), "containerPort"},
  };
  for (const auto& [args, key] : refused_args) {
    const testing::CommandAnswer answer = h.call("create_local_domain", args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.text.find(key), std::string::npos) << answer.text;
  }
  EXPECT_EQ(h.resolved("list_local_domains").size(), 1u) << "no failed creation stored anything";
}

// The container does not exist, and that makes the outcome readable: DockerApiError means the
// engine qualified and the inspection was reached, while the loopback text means the settings were
// refused beforehand. The relay gives the engine's socket a TCP address on this machine.
TEST(LocalDomainCommands, TheLocalEngineMustBeALoopbackDockerEngineThatAnswersInTime) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::LoopbackRelay relay(engine.socket_path);
  const std::string absent = ld_unique_name("absent");
  const Json loopback = ld_other_error("Local Domains require a loopback-reachable local Docker Host");
  struct Case {
    const char* name;
    Json settings;
    Json expected;  // only the type when without "message"
  };
  const std::vector<Case> cases = {
      {"tcp on 127.0.0.1", {{"localConnectionType", "tcp"}, {"tcpAddress", relay.url()}}, {{"type", "DockerApiError"}}},
      {"tcp on localhost",
       {{"localConnectionType", "tcp"}, {"tcpAddress", "localhost:" + std::to_string(relay.port())}},
       {{"type", "DockerApiError"}}},
      {"tcp on another machine", {{"localConnectionType", "tcp"}, {"tcpAddress", "tcp://192.168.1.10:2375"}}, loopback},
      {"tcp without an address", {{"localConnectionType", "tcp"}}, loopback},
      {"colima", {{"localConnectionType", "colima"}}, loopback},
      {"podman-machine", {{"localConnectionType", "podman-machine"}}, loopback},
      {"apple-container", {{"localConnectionType", "apple-container"}}, loopback},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case, so settings from one do not reach the next.
    LocalDomainHarness h;
    h.write_settings(c.settings);
    Json error = h.refused("create_local_domain", ld_create_args(absent, "a"));
    const Json full = error;
    if (!c.expected.contains("message")) error.erase("message");
    EXPECT_EQ(error, c.expected) << c.name << ": " << full;
  }

  LocalDomainHarness h;
  h.write_settings({{"localConnectionType", "tcp"}, {"tcpAddress", relay.url()}});
  relay.set_stalled(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(h.refused("create_local_domain", ld_create_args(absent, "a")),
            ld_other_error("Local Docker Engine verification timed out"));
  const auto took = std::chrono::steady_clock::now() - started;
  // The limit is 3 s. The lower bound allows 100 ms of slack and shows that the wait really took
  // place; the upper one leaves 3 s for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(6));
  // A timeout counts as a failed qualification, so no target may be left.
  EXPECT_FALSE(h.has_target_source());
  relay.set_stalled(false);
}

// The version answer names a "Podman Engine" component, and detection goes by that although the
// connection is an ordinary socket. The refusal comes after the runtime context is stored, so both
// can be checked.
TEST(LocalDomainCommands, APodmanEngineIsRefusedWithItsContextRecorded) {
  testing::ScriptedEngine podman({
      {"GET /_ping", {200, "OK"}},
      {"GET /version",
       {200, R"({"Version":"4.3.1","ApiVersion":"1.41","Components":[{"Name":"Podman Engine","Version":"4.3.1"}]})"}},
  });
  LocalDomainHarness h;
  h.use_socket(podman.socket_path());
  EXPECT_EQ(h.refused("create_local_domain", ld_create_args("web", "a")),
            ld_other_error("Local Domains require the Docker Engine"));
  // Built from the same host id and socket path as the command's own client, so it looks up the
  // context stored for that client.
  const auto client = core::host_resolver::DockerClient::local("LOCALHOST", podman.socket_path());
  const auto context = h.runtime.run(state::runtime_context_for_client(h.runtime.ctx.state, client));
  EXPECT_EQ(context.detected_kind, core::host_resolver::RuntimeKind::Podman);
  EXPECT_FALSE(h.has_target_source());
}

TEST(LocalDomainCommands, AFailedResolutionLeavesTheProxyWithoutTargetAndABadRowFailsTheReRead) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LocalDomainHarness h;
  h.use_socket(engine.socket_path);
  testing::PublishedWeb web(engine, ld_unique_name("rw"), {"127.0.0.1"});
  h.resolved("create_local_domain", ld_create_args(web.name(), "first"));
  ASSERT_TRUE(h.curl("first.tidewharf.localhost", "/etc/hostname").ends_with(" 200"));

  // The colima setting fails the qualification, which empties the target source that the first
  // creation had installed.
  h.write_settings({{"localConnectionType", "colima"}});
  h.refused("create_local_domain", ld_create_args(web.name(), "second"));
  EXPECT_FALSE(h.has_target_source());
  // The proxy still runs and answers for the stored name, but has no engine to find the container
  // with: 502, not 000.
  EXPECT_TRUE(h.curl("first.tidewharf.localhost").ends_with(" 502"));

  // SQLite accepts the row, but 'yesterday' is no timestamp, so reading the list fails while a
  // plain insert still works.
  h.use_socket(engine.socket_path);
  h.db().exec("INSERT INTO local_domains (id, host_id, container_name, domain, target_port, created_at, target_state) "
              "VALUES ('bad', 'LOCALHOST', 'x', 'bad.tidewharf.localhost', 1, 'yesterday', 'needs_reselection')");
  const Json error = h.refused("create_local_domain", ld_create_args(web.name(), "third"));
  EXPECT_EQ(error["type"], "Other");
  // With start position 0, rfind can match only at the very beginning, so a result of 0 means the
  // message starts with this text.
  EXPECT_EQ(error["message"].get<std::string>().rfind(
                "refresh local domain registry: database: collect local domains: ", 0), 0u) << error;
  // The insert came before the failing re-read and is not undone by it.
  EXPECT_EQ(h.db().execAndGet("SELECT count(*) FROM local_domains WHERE domain = 'third.tidewharf.localhost'").getInt(),
            1);
}

}  // namespace
}  // namespace tidewharf::gui::commands
