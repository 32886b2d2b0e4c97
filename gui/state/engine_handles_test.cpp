#include "gui/state/engine_handles.hpp"

#include <gtest/gtest.h>

#include "core/engine/api_version.hpp"
#include "core/error/command_error.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::state {
namespace {

using core::error::CommandError;
using testing::run_async;

// The command error of a hand-out, or none when it handed out a handle.
std::optional<CommandError> failure_of(boost::asio::awaitable<core::engine::EngineClient> task) {
  try {
    run_async(std::move(task));
  } catch (const CommandError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(EngineHandles, CachedUntilTheEngineStopsAnsweringThenEvictedAndMadeAnew) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::LoopbackRelay relay(engine.socket_path);
  AppState state = new_app_state();
  const DockerClient tcp = DockerClient::tcp("LOCALHOST", "tcp://127.0.0.1:" + std::to_string(relay.port()));
  const std::string key = docker_client_key(tcp);

  EXPECT_FALSE(failure_of(docker_for_client(state, tcp)));
  EXPECT_TRUE(state.docker_handles->contains(key));
  const auto first_use = state.docker_handles->last_used(key);
  ASSERT_TRUE(first_use);
  const int requests = relay.requests();
  EXPECT_FALSE(failure_of(docker_for_client(state, tcp)));
  EXPECT_GT(relay.requests(), requests) << "every hand-out asks the engine";
  EXPECT_GE(*state.docker_handles->last_used(key), *first_use);

  relay.set_stalled(true);
  auto gone = failure_of(docker_for_client(state, tcp));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->kind(), CommandError::Kind::ForwardError);
  EXPECT_EQ(gone->message(), "Connection timed out");
  EXPECT_FALSE(state.docker_handles->contains(key));
  EXPECT_TRUE(state.docker_handles->last_used(key)) << "the last use stays behind";

  relay.set_stalled(false);
  EXPECT_FALSE(failure_of(docker_for_client(state, tcp)));
  EXPECT_TRUE(state.docker_handles->contains(key));
}

TEST(EngineHandles, ANewHandleThatFailsIsNotKept) {
  AppState state = new_app_state();
  const DockerClient missing = DockerClient::local("LOCALHOST", "/nonexistent/engine.sock");
  auto e = failure_of(docker_for_client(state, missing));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), CommandError::Kind::DockerApiError);
  EXPECT_FALSE(state.docker_handles->contains(docker_client_key(missing)));
  auto bad = failure_of(docker_for_client(state, DockerClient::tcp("t", "https://e:2376")));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->kind(), CommandError::Kind::DockerApiError);
}

TEST(EngineHandles, TheCurrentConnectionsHandleAndItsErrors) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::LoopbackRelay relay(engine.socket_path);
  relay.set_stalled(true);
  AppState state = new_app_state();
  run_async(set_current_connection(state, DockerClient::wsl2("LOCALHOST", relay.port()), "LOCALHOST"));
  auto through_host = failure_of(current_docker(state));
  ASSERT_TRUE(through_host);
  EXPECT_EQ(through_host->kind(), CommandError::Kind::Other);
  EXPECT_EQ(through_host->message(), "docker: Forward error: Connection timed out");
  auto with_context = failure_of(current_docker_with_context(state));
  ASSERT_TRUE(with_context);
  EXPECT_EQ(with_context->kind(), CommandError::Kind::ForwardError);

  run_async(set_current_connection(state, DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  auto handle = run_async(current_docker(state));
  // Spoken at 1.47 at most, the engine's own version when it is older.
  auto version = run_async(handle.api_version());
  auto parsed = core::engine::parse_api_version(version);
  ASSERT_TRUE(parsed) << version;
  EXPECT_LE(*parsed, (core::engine::ApiVersion{1, 47}));
}

TEST(EngineHandles, InvalidationsClearEveryTableOfTheirKeys) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::LoopbackRelay relay(engine.socket_path);
  testing::LoopbackRelay second(engine.socket_path);
  AppState state = new_app_state();
  const DockerClient wsl_a = DockerClient::wsl2("w", relay.port());
  const DockerClient wsl_b = DockerClient::wsl2("w", second.port());
  const DockerClient local = DockerClient::local("LOCALHOST", engine.socket_path);
  for (const auto& c : {wsl_a, wsl_b, local}) {
    run_async(docker_for_client(state, c));
    run_async(store_runtime_context(state, docker_client_key(c), {}));
    state.compose_toolchain_cache->value[docker_client_key(c)] = ComposeToolchainStatus{ComposeCliMissing{}};
  }
  run_async(invalidate_client_caches(state, DockerClient::tcp("none", "tcp://x:1")));
  EXPECT_EQ(state.runtime_contexts->value.size(), 3u);

  run_async(invalidate_wsl2_client_caches(state));
  for (const auto& [client, kept] : {std::pair{wsl_a, false}, std::pair{wsl_b, false}, std::pair{local, true}}) {
    const std::string key = docker_client_key(client);
    EXPECT_EQ(state.docker_handles->contains(key), kept) << key;
    EXPECT_EQ(state.docker_handles->last_used(key).has_value(), kept) << key;
    EXPECT_EQ(state.runtime_contexts->value.contains(key), kept) << key;
    EXPECT_EQ(state.compose_toolchain_cache->value.contains(key), kept) << key;
  }
  run_async(invalidate_client_caches(state, local));
  EXPECT_FALSE(state.docker_handles->contains(docker_client_key(local)));
  EXPECT_TRUE(state.runtime_contexts->value.empty());
  EXPECT_TRUE(state.compose_toolchain_cache->value.empty());
}

}  // namespace
}  // namespace tidewharf::gui::state
