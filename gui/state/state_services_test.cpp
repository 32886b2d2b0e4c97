/*
 * Checks the state accessors and the stop_stream command on a fresh AppState per test. Calls that
 * can stand alone are run to their end one at a time by run_async; tests that need an executor for
 * a cancel signal wrap their whole body in one coroutine. The last test puts two coroutines on one
 * io_context and reads the lock's behavior from the order in which they log. Tables are filled and
 * read directly, without their locks, where nothing else is running.
 */
#include "gui/state/state_services.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/streams.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"

namespace tidewharf::gui::state {
namespace {

namespace asio = boost::asio;
using core::error::CommandError;
using testing::run_async;

TEST(StateServices, TunnelManagerAndClusterClients) {
  AppState state = new_app_state();
  try {
    run_async(tunnel_manager(state));
    // Reached if nothing was thrown, so a silent return fails the test too.
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Tunnel manager is not initialized");
  }
  state.tunnel_manager_slot->value.emplace(core::tunnel::TunnelManagerConfig{.bin_dir = "/b", .store_path = "/b/t.json"});
  EXPECT_EQ(run_async(tunnel_manager(state)).config().store_path, "/b/t.json");
  // A client copy keeps what it was built with, its default namespace too.
  core::k8s::api::ClientConfig config;
  config.server = core::k8s::api::parse_server_url("https://127.0.0.1:1");
  config.default_namespace = "team";
  KubeClient client = run_async(KubeClient::connect(config));
  K8sClusterDetails details{"k3d-dev", std::nullopt};
  run_async(register_k8s_cluster(state, "k3d-dev", client, details));
  EXPECT_EQ(run_async(k8s_client_for_cluster(state, "k3d-dev")).config().default_namespace, "team");
  EXPECT_EQ(run_async(k8s_cluster_details_for(state, "k3d-dev")), details);
  // A second registration replaces both entries.
  K8sClusterDetails other{"other", std::string("/k/config")};
  run_async(register_k8s_cluster(state, "k3d-dev", client, other));
  EXPECT_EQ(run_async(k8s_cluster_details_for(state, "k3d-dev")), other);
  // Still one entry: the second registration overwrote the client under the same key instead of
  // adding to the table.
  EXPECT_EQ(state.k8s_clients->value.size(), 1u);
  try {
    // Differs from the stored id in case alone; the error must carry this spelling, not the stored
    // one.
    run_async(k8s_client_for_cluster(state, "K3D-dev"));
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::ClusterNotFound);
    EXPECT_EQ(e.message(), "K3D-dev");
  }
  run_async(forget_k8s_cluster(state, "k3d-dev"));
  run_async(forget_k8s_cluster(state, "never-there"));
  EXPECT_TRUE(state.k8s_clients->value.empty());
  EXPECT_EQ(run_async(k8s_cluster_details_for(state, "k3d-dev")), std::nullopt);
}

TEST(StateServices, ClosingAPodTerminalEmptiesItsTablesAndStopsItsStreamTwiceSafely) {
  run_async([]() -> asio::awaitable<void> {
    AppState state = new_app_state();
    // The sender goes to the registry and the receiver stays here, so the test can see whether the
    // close fired it.
    auto signal = core::streaming::make_cancel_signal(co_await asio::this_coro::executor);
    co_await state.stream_registry->register_stream(streams::build_stream_key("k8s-terminal", "s1"),
                                                    std::move(signal.sender));
    // A null writer will do, since closing erases the entry without calling through it.
    state.k8s_terminal_inputs->value["s1"] = nullptr;
    state.k8s_terminal_pods->value["s1"] = "web-0";
    co_await close_k8s_terminal_session(state, "s1");
    EXPECT_TRUE(signal.receiver.fired());
    EXPECT_TRUE(state.k8s_terminal_inputs->value.empty());
    EXPECT_TRUE(state.k8s_terminal_pods->value.empty());
    // Nothing is left to erase or cancel now; these two calls pass by not throwing.
    co_await close_k8s_terminal_session(state, "s1");
    co_await close_k8s_terminal_session(state, "never-opened");
  }());
}

TEST(StateServices, StopStreamAnswersNullWhetherOrNotAStreamRan) {
  run_async([]() -> asio::awaitable<void> {
    AppState state = new_app_state();
    const nlohmann::json args = {{"scope", "logs"}, {"id", "c1"}};
    EXPECT_EQ(co_await commands::stop_stream(state, args), nullptr);
    auto signal = core::streaming::make_cancel_signal(co_await asio::this_coro::executor);
    co_await state.stream_registry->register_stream(streams::build_stream_key("logs", "c1"), std::move(signal.sender));
    EXPECT_EQ(co_await commands::stop_stream(state, args), nullptr);
    EXPECT_TRUE(signal.receiver.fired());
    // Stays false both when nothing is thrown and when the message differs, so one check covers
    // the two.
    bool refused = false;
    try {
      const nlohmann::json partial = {{"scope", "logs"}};
      co_await commands::stop_stream(state, partial);
    } catch (const commands::InvalidArgs& e) {
      refused = std::string(e.what()) == "command stop_stream missing required key id";
    }
    EXPECT_TRUE(refused);
  }());
}

core::local_domain::LocalDomain ready_record(const std::string& label) {
  return {.id = label, .host_id = "LOCALHOST", .container_name = label, .domain = label + ".tidewharf.localhost",
          .target = core::local_domain::Ready{80}, .created_at = {}};
}

TEST(StateServices, ARefreshReplacesTheRegistryStartsTheProxyAndHoldsTheLockUntilDone) {
  asio::io_context io;
  AppState state = new_app_state();
  // Must be swapped in before the coroutines run, because a guard copies the proxy pointer when it
  // is made.
  state.local_domain_proxy = std::make_shared<local_domain_proxy::LocalDomainProxy>(
      std::make_shared<local_domain_listener::SocketListenerPlatform>(testing::unused_loopback_port()));
  std::vector<std::string> order;
  // The lambda itself is handed over, so co_spawn keeps its captures alive while the coroutine
  // runs; they refer to locals that outlive io.run().
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    LocalDomainGuard guard = co_await local_domain_registry_handle(state);
    order.push_back("refresh");
    std::vector<core::local_domain::LocalDomain> records{ready_record("a"), ready_record("b"), ready_record("a")};
    co_await refresh_local_domain_proxy(std::move(records), std::move(guard));
    order.push_back("refreshed");
  }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    {
      // This block has to end before the lock is requested again below, or the coroutine would
      // wait for a lock it holds itself.
      auto guard = co_await local_domain_state_read(state);
      order.push_back("status");
      EXPECT_TRUE(co_await guard.registry->has_ready_records());
      auto proxy_state = co_await guard.proxy->state->mutex.lock();
      EXPECT_EQ(guard.proxy->state->value.runtime, core::local_domain::LocalDomainRuntimeState::Listening);
    }
    // No record left: the refresh stops the proxy, which lets the run end.
    LocalDomainGuard guard = co_await local_domain_registry_handle(state);
    std::vector<core::local_domain::LocalDomain> none;
    co_await refresh_local_domain_proxy(std::move(none), std::move(guard));
    EXPECT_FALSE(co_await state.local_domain_registry->has_records());
    auto proxy_state = co_await state.local_domain_proxy->state->mutex.lock();
    EXPECT_EQ(state.local_domain_proxy->state->value.runtime, core::local_domain::LocalDomainRuntimeState::Idle);
  }, asio::detached);
  io.run();
  // The second coroutine waits for the guard from its first step, so status comes last: it cannot
  // be logged until the refresh has released the lock, after the proxy start.
  EXPECT_EQ(order, (std::vector<std::string>{"refresh", "refreshed", "status"}));
}

}  // namespace
}  // namespace tidewharf::gui::state
