/*
 * Checks how the engine probe names the engine behind a connection. One test runs against a real
 * test engine; the other feeds scripted GET /version answers through a local socket or a TCP
 * relay. Both go through probe, which builds the connection and runs the coroutine to its end.
 */
#include "core/rpc_families/runtime_probe.hpp"

#include <gtest/gtest.h>

#include "core/engine_cache/engine_cache.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::rpc_families {
namespace {

namespace hr = core::host_resolver;
using ::tidewharf::testing::run_async;
using ::tidewharf::testing::ScriptedEngine;

// The same client serves twice: to create the engine client and, as the last member, to supply the
// address the probe falls back on.
hr::RuntimeContext probe(const hr::DockerClient& client) {
  return run_async(connect_engine_client({core::engine_cache::new_engine_client(client), client.name(), client}));
}

TEST(RuntimeProbe, TheTestEngineIsDocker) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  hr::RuntimeContext context = probe(hr::DockerClient::local("LOCALHOST", engine.socket_path));
  EXPECT_EQ(context.detected_kind, hr::RuntimeKind::Docker);
  EXPECT_EQ(context.preference, ipc::RuntimePreference::Auto);
  EXPECT_TRUE(context.server_api_version && context.server_api_version->starts_with("1.")) << context.server_api_version.value_or("none");
}

TEST(RuntimeProbe, ScriptedAnswersDecideOrLeaveItToTheAddress) {
  // The component's name is the one place where this answer mentions Podman; the version numbers
  // do not.
  ScriptedEngine podman({{"GET /version",
                          {200, R"({"Version":"4.9.3","ApiVersion":"1.41","Components":[{"Name":"Podman Engine",)"
                                R"("Version":"4.9.3"}]})"}}});
  hr::RuntimeContext p = probe(hr::DockerClient::local("LOCALHOST", podman.socket_path()));
  EXPECT_EQ(p.detected_kind, hr::RuntimeKind::Podman);
  EXPECT_EQ(p.server_api_version, "1.41");

  // Neither named, reached over TCP: the address names nothing either.
  ScriptedEngine plain({{"GET /version", {200, R"({"Version":"1.0","ApiVersion":"1.40"})"}}});
  ::tidewharf::testing::LoopbackRelay relay(plain.socket_path());
  EXPECT_EQ(probe(hr::DockerClient::tcp("TCP", relay.url())).detected_kind, hr::RuntimeKind::Compatible);

  ScriptedEngine broken({{"GET /version", {500, R"({"message":"boom"})"}}});
  try {
    probe(hr::DockerClient::local("LOCALHOST", broken.socket_path()));
    // Reached only when the probe returned a context in spite of the status 500.
    ADD_FAILURE();
  } catch (const core::rpc::RpcDispatchError& e) {
    EXPECT_EQ(e.kind(), core::rpc::RpcDispatchError::Kind::Core);
    // The engine's own text has to survive the translation from core error to dispatch error.
    EXPECT_NE(std::string(e.message()).find("boom"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc_families
