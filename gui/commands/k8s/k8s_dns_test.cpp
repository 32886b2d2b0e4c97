/*
 * Drives the DNS commands and the two registration functions against a real UDP responder on local
 * ports. Each test builds its own CommandRuntime, changes settings through the JSON commands, and
 * calls register and unregister directly on that runtime's state. Results are checked from three
 * sides: the status command, the captured log lines and actual queries sent to a port. Tests that
 * leave names registered stop the server themselves at the end.
 */
#include "gui/commands/k8s/k8s_dns.hpp"

#include <gtest/gtest.h>

#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/services/dns_test_support.hpp"
#include "testing/command_runtime.hpp"

namespace tidewharf::gui::commands {
namespace {

using lifecycle::test_support::CapturedLog;
using Json = nlohmann::json;
using services::test_support::answers;
using services::test_support::HeldUdpPort;
using services::test_support::unused_udp_port;

const char* const kK8sDnsLogTarget = "tidewharf_lib::commands::k8s::dns";

// The same target for each id, so two forwards built here share the domain web.default.<suffix>
// and differ in id and, where given, local port.
K8sPortForwardInfo dns_web_forward(const std::string& id, std::uint16_t local_port = 18080) {
  return {.id = id, .namespace_ = "default", .localPort = local_port, .targetType = "pod", .targetName = "web"};
}

Json dns_status_of(testing::CommandRuntime& runtime) { return Json::parse(runtime.resolved_text("k8s_dns_get_status", {})); }

void dns_set_config(testing::CommandRuntime& runtime, const std::string& suffix, std::uint16_t port) {
  EXPECT_EQ(runtime.resolved_text("k8s_dns_set_config", {{"suffix", suffix}, {"port", port}}), "null");
}

TEST(K8sDnsCommands, StartUpStatusTheSystemCheckAndRefusedArguments) {
  testing::CommandRuntime runtime;
  const Json initial = {{"running", false}, {"port", 5353}, {"suffix", "k8s.local"}, {"records", Json::array()}};
  EXPECT_EQ(dns_status_of(runtime), initial);
  EXPECT_EQ(runtime.resolved_text("k8s_dns_check_system_config", {}), "false");
  // Each pair holds the arguments and the start of the expected error. The text after "invalid
  // args" is left open, since only the prefix is compared; 70000 fails because the port is a
  // 16-bit number, at most 65535.
  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"port", 53}}, "command k8s_dns_set_config missing required key suffix"},
      {{{"suffix", "x"}, {"port", 70000}}, "invalid args `port` for command `k8s_dns_set_config`: "},
      {{{"suffix", 5}, {"port", 53}}, "invalid args `suffix` for command `k8s_dns_set_config`: "},
  };
  for (const auto& [args, prefix] : refused) {
    const testing::CommandAnswer answer = runtime.call("k8s_dns_set_config", args);
    EXPECT_FALSE(answer.resolved) << args;
    EXPECT_EQ(Json::parse(answer.text).get<std::string>().rfind(prefix, 0), 0u) << answer.text;
  }
  // None of the refused calls may have stored half of its settings.
  EXPECT_EQ(dns_status_of(runtime), initial);
  dns_set_config(runtime, "k8s.local", 5353);
  EXPECT_EQ(dns_status_of(runtime), initial) << "the same settings again change nothing";
}

TEST(K8sDnsCommands, APortChangeWithoutNamesIsBoundByTheNextRegistration) {
  testing::CommandRuntime runtime;
  const std::uint16_t port = unused_udp_port();
  dns_set_config(runtime, "k8s.local", port);
  // With no names registered, a port change stores the number and leaves the responder off.
  EXPECT_EQ(dns_status_of(runtime)["running"], false);
  CapturedLog log({kK8sDnsLogTarget});
  runtime.run(register_dns_record(runtime.ctx.state, dns_web_forward("f1")));
  // The whole list is compared, so a warning next to the info line would fail the test as well.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info|" + std::string(kK8sDnsLogTarget) +
                                                  "|DNS: registered web.default.k8s.local:18080 (forward_id=f1)"});
  const Json status = dns_status_of(runtime);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["records"], Json::parse(R"([{"forwardId":"f1","targetName":"web","targetType":"pod",
      "namespace":"default","domain":"web.default.k8s.local","localPort":18080}])"));
  EXPECT_TRUE(answers(port, "web.default.k8s.local"));
  runtime.run(unregister_forward_dns(runtime.ctx.state, "f1"));
  EXPECT_EQ(log.lines().back(),
            "info|" + std::string(kK8sDnsLogTarget) + "|DNS: unregistered web.default.k8s.local:18080 (forward_id=f1)");
  // Removing the last name also stops the responder.
  EXPECT_EQ(dns_status_of(runtime)["running"], false);
  EXPECT_EQ(dns_status_of(runtime)["records"], Json::array());
}

TEST(K8sDnsCommands, ARegistrationOnAHeldPortIsAWarningAndTheNextOneStarts) {
  testing::CommandRuntime runtime;
  // Holds the port open so that the responder's own bind fails with "Address already in use".
  HeldUdpPort held;
  dns_set_config(runtime, "k8s.local", held.port());
  CapturedLog log({kK8sDnsLogTarget});
  runtime.run(register_dns_record(runtime.ctx.state, dns_web_forward("f1")));
  EXPECT_EQ(log.lines().back(), "warning|" + std::string(kK8sDnsLogTarget) +
                                    "|DNS: failed to register web.default.k8s.local: Address already in use");
  Json status = dns_status_of(runtime);
  EXPECT_EQ(status["running"], false);
  // The record stays although the start failed; the forward itself is not undone by a DNS failure.
  EXPECT_EQ(status["records"].size(), 1u);
  held.release();
  runtime.run(register_dns_record(runtime.ctx.state, dns_web_forward("f2", 18081)));
  status = dns_status_of(runtime);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["records"].size(), 2u);
  // The name was stored by f1 during the failed start, and f2 carries the same one; the second
  // registration's start serves it.
  EXPECT_TRUE(answers(held.port(), "web.default.k8s.local"));
  runtime.run(runtime.ctx.state.dns_service->stop_server());
}

TEST(K8sDnsCommands, SuffixAndPortChangesRenameAndMoveTheResponder) {
  testing::CommandRuntime runtime;
  const std::uint16_t first = unused_udp_port();
  dns_set_config(runtime, "k8s.local", first);
  runtime.run(register_dns_record(runtime.ctx.state, dns_web_forward("f1")));
  ASSERT_TRUE(answers(first, "web.default.k8s.local"));

  dns_set_config(runtime, "Dev.Test", first);
  Json status = dns_status_of(runtime);
  EXPECT_EQ(status["suffix"], "Dev.Test");
  EXPECT_EQ(status["records"][0]["domain"], "web.default.Dev.Test");
  // The service's table keeps the suffix in lower case, while the settings and the records keep it
  // as typed.
  EXPECT_EQ(runtime.run([&]() -> boost::asio::awaitable<std::string> {
    auto read = co_await runtime.ctx.state.dns_service->names()->mutex.lock_shared();
    co_return runtime.ctx.state.dns_service->names()->value.suffix;
  }()), "dev.test");
  EXPECT_TRUE(answers(first, "web.default.dev.test")) << "restarted on the same port";
  EXPECT_FALSE(answers(first, "web.default.k8s.local"));

  // Only the port differs from the last call, so this goes the change_port way and meets the held
  // port.
  HeldUdpPort held;
  CapturedLog log({kK8sDnsLogTarget});
  dns_set_config(runtime, "Dev.Test", held.port());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|" + std::string(kK8sDnsLogTarget) + "|DNS: failed to bind port " +
                                                  std::to_string(held.port()) + ": Address already in use"});
  status = dns_status_of(runtime);
  EXPECT_EQ(status["running"], true);
  // The stored port is the requested one, although the responder still answers on the first.
  EXPECT_EQ(status["port"], held.port());
  EXPECT_TRUE(answers(first, "web.default.dev.test")) << "the old responder keeps serving";

  const std::uint16_t moved = unused_udp_port();
  // Suffix and port change together here: one move to the new port must also bring the new names.
  dns_set_config(runtime, "k8s.local", moved);
  EXPECT_TRUE(answers(moved, "web.default.k8s.local"));
  EXPECT_FALSE(answers(first, "web.default.k8s.local")) << "the old port is let go";

  dns_set_config(runtime, "", moved);
  // An empty suffix is accepted and leaves the joining dot at the end of the domain.
  EXPECT_EQ(dns_status_of(runtime)["records"][0]["domain"], "web.default.");
  runtime.run(runtime.ctx.state.dns_service->stop_server());
}

}  // namespace
}  // namespace tidewharf::gui::commands
