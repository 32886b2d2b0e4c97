/*
 * Checks what a fresh application state holds and how it tracks the current engine connection and
 * its runtime context. The tests build a state with new_app_state, drive its coroutines to
 * completion through run_async, and read the outcome back through the accessors or straight from a
 * section's value. Expected failures pass through command_error_of, which turns a thrown
 * CommandError into a value whose kind and message can be compared.
 */
#include "gui/state/app_state.hpp"

#include <gtest/gtest.h>

#include "core/container/host_stats_registry.hpp"
#include "core/error/command_error.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::state {
namespace {

using core::error::CommandError;
using core::host_resolver::RuntimeKind;
using testing::run_async;

// Catches CommandError alone; an exception of another type leaves this function and fails the test
// by itself. When nothing is thrown, the failure is recorded and an error is still returned, so
// the caller's remaining checks run.
CommandError command_error_of(boost::asio::awaitable<void> task) {
  try {
    run_async(std::move(task));
  } catch (const CommandError& e) {
    return e;
  }
  ADD_FAILURE() << "no CommandError";
  return CommandError::other("");
}

TEST(AppState, ConnectionKeys) {
  struct Case {
    DockerClient client;
    std::string key;
  };
  const Case cases[] = {
      {DockerClient::local("LOCALHOST"), "LOCALHOST"},
      {DockerClient::local("LOCALHOST", "//./pipe/x"), "LOCALHOST://./pipe/x"},
      {DockerClient::tcp("LOCALHOST", "tcp://10.0.0.5:2375"), "LOCALHOST:tcp://10.0.0.5:2375"},
      {DockerClient::wsl2("w", 2375), "w:wsl2:2375"},
      {DockerClient::remote("h1", "http://127.0.0.1:40000"), "h1"},
      {DockerClient::remote("H1", "x"), "H1"},
  };
  for (const auto& c : cases) EXPECT_EQ(docker_client_key(c.client), c.key);
}

TEST(AppState, FreshStateHasTheLocalConnectionAndEmptySlots) {
  AppState state = new_app_state();
  EXPECT_EQ(run_async(current_docker_client(state)), DockerClient::local("LOCALHOST"));
  // The lambda wraps a coroutine that has a result into the awaitable<void> that command_error_of
  // takes. Its captures live in the closure, not in the coroutine frame, so the task has to finish
  // within this full expression, as it does.
  CommandError no_context = command_error_of([&]() -> boost::asio::awaitable<void> {
    co_await current_runtime_context(state);
  }());
  EXPECT_EQ(no_context.kind(), CommandError::Kind::NotFound);
  EXPECT_EQ(no_context.message(), "Runtime context not found for client LOCALHOST");
  CommandError no_wsl = command_error_of([&]() -> boost::asio::awaitable<void> { co_await wsl_runtime(state); }());
  EXPECT_EQ(no_wsl.kind(), CommandError::Kind::Other);
  EXPECT_EQ(no_wsl.message(), "WSL runtime is not initialized");

  const TerminalRegistry& registry = state.terminal_registry->value;
  EXPECT_EQ(registry.shutdown_timeout, std::chrono::seconds(12));
  EXPECT_EQ(registry.close_timeout, std::chrono::seconds(8));
  EXPECT_EQ(registry.last_generation, 0u);
  EXPECT_FALSE(registry.shutting_down);
  EXPECT_EQ(state.dns_config->value.suffix, "k8s.local");
  EXPECT_EQ(state.dns_config->value.port, 5353);
  EXPECT_EQ(state.event_storage->settings().buffer_size, 50u);
}

TEST(AppState, CopiesShareEverySection) {
  AppState state = new_app_state();
  AppState copy = clone_app_state(state);
  run_async(set_wsl_runtime(copy, WslRuntime({.data_dir = "/d", .rootfs_path = "/r/rootfs.tar"}, nullptr)));
  EXPECT_EQ(run_async(wsl_runtime(state)).config().rootfs_path, "/r/rootfs.tar");
  // Written through the copy and read through the original. The lookup goes by the current client,
  // so it succeeds only when both the new client and its context are shared.
  run_async(activate_connection(copy, "LOCALHOST", DockerClient::tcp("LOCALHOST", "tcp://h:1"),
                                RuntimeContext{.detected_kind = RuntimeKind::Docker}));
  EXPECT_EQ(run_async(current_runtime_context(state)).detected_kind, RuntimeKind::Docker);
}

TEST(AppState, ActivateReplacesTheContextAndKeysKeepLetterCase) {
  AppState state = new_app_state();
  auto client = DockerClient::tcp("LOCALHOST", "tcp://h:1");
  run_async(activate_connection(state, "LOCALHOST", client, RuntimeContext{.detected_kind = RuntimeKind::Docker}));
  // The same client gives the same key, so this context takes the place of the Docker one.
  run_async(activate_connection(state, "LOCALHOST", client,
                                RuntimeContext{.detected_kind = RuntimeKind::Podman, .server_api_version = "1.41"}));
  RuntimeContext context = run_async(runtime_context_for_client(state, client));
  EXPECT_EQ(context.detected_kind, RuntimeKind::Podman);
  EXPECT_EQ(context.server_api_version, "1.41");
  CommandError other_case = command_error_of([&]() -> boost::asio::awaitable<void> {
    co_await runtime_context_for_client(state, DockerClient::tcp("localhost", "tcp://h:1"));
  }());
  EXPECT_EQ(other_case.message(), "Runtime context not found for client localhost:tcp://h:1");
}

// An unset API version is left out of the JSON rather than written as null, while the default
// preference is written.
TEST(AppState, RuntimeContextWithoutApiVersionIsWrittenWithTwoKeys) {
  EXPECT_EQ(json::to_text(RuntimeContext{.detected_kind = RuntimeKind::Compatible}),
            R"({"preference":"auto","detectedKind":"compatible"})");
}

TEST(AppState, StatisticsResetOnlyWhenTheSameHostChangesEndpoint) {
  AppState state = new_app_state();
  auto& stats = core::container::HostStatsRegistry::instance();
  // The registry is reached without the state, so its starting value is read here and later values
  // are compared with it, not with fixed numbers.
  const std::uint64_t start = stats.update("LOCALHOST");
  run_async(set_current_connection(state, DockerClient::tcp("LOCALHOST", "tcp://h:1"), "LOCALHOST"));
  const std::uint64_t after_switch = stats.update("LOCALHOST");
  EXPECT_NE(after_switch, start);
  run_async(set_current_connection(state, DockerClient::tcp("LOCALHOST", "tcp://h:1"), "LOCALHOST"));
  EXPECT_EQ(stats.update("LOCALHOST"), after_switch);
  // Moving to another host leaves the statistics of LOCALHOST alone.
  run_async(set_current_connection(state, DockerClient::remote("h2", "x"), "h2"));
  EXPECT_EQ(stats.update("LOCALHOST"), after_switch);
}

TEST(AppState, GuiDatabaseOpensInTheShellsDataFolder) {
  testing::TempDir dir;
  testing::RecordingAppHandle app(dir.path(), std::nullopt);
  SQLite::Database db = open_gui_database(app);
  EXPECT_TRUE(std::filesystem::exists(dir / "tidewharf.db"));
  testing::RecordingAppHandle lost(std::nullopt, std::nullopt);
  try {
    open_gui_database(lost);
    ADD_FAILURE() << "opened without a folder";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Failed to get app data dir: unknown path");
  }
}

}  // namespace
}  // namespace tidewharf::gui::state
