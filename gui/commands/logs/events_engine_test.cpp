// The live view and the backend monitors against the private test engine.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "gui/commands/logs/events.hpp"
#include "gui/services/event_files.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;

// A runtime thread the streams live on while the test waits on its own.
struct EventsIoThread {
  // The member order matters: the context and its work guard must exist before the thread,
  // declared last, starts run().
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  // Releasing the guard lets run() return once no work is left. A stream still waiting counts as
  // work, so tests must cancel what they started or the join blocks.
  ~EventsIoThread() {
    work.reset();
    thread.join();
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    // Blocks the calling thread until the task is done and rethrows its exception. Calling it from
    // the io thread would deadlock, as that thread would wait for itself.
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
};

// Runs a container that exits at once; removed at the end.
struct ShortContainer {
  const testing::TestEngine& engine;
  std::string name;
  std::string id;
  // Only creates the container. Starting is a separate call, so a test decides when the start and
  // die events occur.
  ShortContainer(const testing::TestEngine& e, std::string n) : engine(e), name(std::move(n)) {
    auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + name,
                                           std::string(R"({"Image":")") + testing::kTestImage + R"(","Cmd":["true"]})");
    EXPECT_EQ(created.status, 201) << created.body;
    // Without an "Id" in the answer the id stays empty instead of throwing.
    id = nlohmann::json::parse(created.body).value("Id", "");
  }
  void start() { EXPECT_EQ(testing::engine_request(engine, "POST", "/containers/" + id + "/start").status, 204); }
  // Forced, so removal works in whatever state the test left the container; the answer is ignored.
  ~ShortContainer() { testing::engine_request(engine, "DELETE", "/containers/" + id + "?force=true"); }
};

// The process id and the last six digits of the clock count keep names of different runs apart: a
// count of 1234567890 contributes 567890. A filter on such a name then matches only this run's
// container.
std::string unique_name(const std::string& what) {
  return "tw-ev45-" + what + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

// After its set-up the supervisor loops without end, so racing it against a stop signal gives the
// test a way to finish it.
asio::awaitable<void> supervise_until(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                      BackendMonitorSettings settings, core::streaming::CancelReceiver stop) {
  using namespace asio::experimental::awaitable_operators;
  co_await (run_backend_event_monitoring(std::move(app), std::move(state), std::move(settings)) || stop.wait());
}

// Puts the client's key into the engine handle cache.
asio::awaitable<bool> warm_engine_handle(state::AppState state, state::DockerClient client) {
  co_await state::docker_for_client(state, std::move(client));
  co_return true;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Checks on recorded messages that statuses and events arrive in order, and that a second call of
// the command silences the first channel.
TEST(EventsOnEngine, MonitorFollowsFiltersAndReplacesItsStream) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EventsIoThread io;
  state::AppState state = state::new_app_state();
  io.run(state::set_current_connection(state, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  const std::string name = unique_name("mon");
  auto all = std::make_shared<testing::RecordingChannel>();
  io.run(monitor_events_filtered(state, {{"filter", {{"containers", {name}}}}}, all));
  auto narrowed = std::make_shared<testing::RecordingChannel>();
  ASSERT_TRUE(all->wait_for([](const std::string& m) { return has(m, R"("status":"connected")"); },
                            std::chrono::seconds(20)));
  ShortContainer container(engine, name);
  container.start();
  ASSERT_TRUE(all->wait_for([](const std::string& m) { return has(m, R"("Action":"die")"); }, std::chrono::seconds(20)));
  std::vector<std::string> seen = all->messages();
  EXPECT_TRUE(has(seen[0], R"("status":"connecting")")) << seen[0];
  EXPECT_TRUE(has(seen[1], R"("status":"connected")")) << seen[1];
  auto index_of = [&](const std::string& part) {
    // A part that is not found gives seen.size(), so a missing start event fails the comparison.
    // The die event is known to be present from the wait above.
    for (std::size_t i = 0; i < seen.size(); ++i) if (has(seen[i], part)) return i;
    return seen.size();
  };
  EXPECT_LT(index_of(R"("Action":"start")"), index_of(R"("Action":"die")"));

  // A second call ends the first stream; a types filter narrows.
  io.run(monitor_events_filtered(state, {{"filter", {{"containers", {name}}, {"types", {"image"}}}}}, narrowed));
  ASSERT_TRUE(narrowed->wait_for([](const std::string& m) { return has(m, R"("status":"connected")"); },
                                 std::chrono::seconds(20)));
  // Taken once the replacing stream has connected, so a later message on the first channel would
  // show as a higher count at the end.
  const std::size_t first_count = all->messages().size();
  ShortContainer again(engine, name + "-2");
  auto second = std::make_shared<testing::RecordingChannel>();
  // A key of its own lets this stream run beside the narrowed one instead of replacing it. Its die
  // event shows that the engine has reported the second container before the checks for absent
  // messages run.
  io.run(streaming::stream_to_channel(state.stream_registry, streams::build_stream_key("probe", "x"), second,
                                      EventsStreamWithHeartbeat(state, EventFilterOptions{.containers = std::vector{name + "-2"}})));
  ASSERT_TRUE(second->wait_for([](const std::string& m) { return has(m, R"("status":"connected")"); }, std::chrono::seconds(20)));
  again.start();
  ASSERT_TRUE(second->wait_for([](const std::string& m) { return has(m, R"("Action":"die")"); }, std::chrono::seconds(20)));
  for (const std::string& m : narrowed->messages()) EXPECT_FALSE(has(m, R"("Type":"container")")) << m;
  EXPECT_EQ(all->messages().size(), first_count);
  // Neither stream ends by itself; left running, they would keep the io thread busy and the join
  // in ~EventsIoThread would not return.
  io.run(state.stream_registry->cancel_stream(streams::build_stream_key("events", "ui")));
  io.run(state.stream_registry->cancel_stream(streams::build_stream_key("probe", "x")));
}

// Follows one key through the cache: its arrival starts a monitor, the container's events reach
// the file and the tunnel hook, and its removal ends the monitor.
TEST(EventsOnEngine, BackendMonitorsFollowTheEngineHandleCache) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir{"tw-ev45-backend"};
  auto app = std::make_shared<testing::RecordingAppHandle>(dir.path(), std::nullopt);
  EventsIoThread io;
  state::AppState state = state::new_app_state();
  // Flushing every 100 ms, like the pass period of 100 ms below, brings results well within the
  // polling limits; with the default period a cache change could wait 5 seconds.
  state.event_storage = std::make_shared<services::EventStorage>(
      services::EventStorageSettings{.flush_interval = std::chrono::milliseconds(100)});
  auto closed = std::make_shared<testing::RecordingChannel>();  // records the closed containers
  BackendMonitorSettings settings{.pass_period = std::chrono::milliseconds(100)};
  // This coroutine reads closed through the lambda object, which stays alive in the settings that
  // each monitor holds by value.
  settings.close_tunnels = [closed](const std::string& id) -> asio::awaitable<void> {
    closed->send(id);
    co_return;
  };
  auto supervisor = std::make_shared<core::streaming::CancelSignal>(core::streaming::make_cancel_signal(io.io.get_executor()));
  asio::co_spawn(io.io, supervise_until(app, state, settings, supervisor->receiver), asio::detached);
  const state::DockerClient client = state::DockerClient::local("LOCALHOST", engine.socket_path);
  const std::string key = state::docker_client_key(client);
  const streams::StreamKey monitor_key = streams::build_stream_key("events-backend", key);
  // Polls 200 times with 20 ms pauses, about 4 seconds, because the supervisor reacts to the cache
  // only on its next pass.
  auto wait_registered = [&](bool wanted) {
    for (int i = 0; i < 200; ++i) {
      if (io.run(state.stream_registry->is_stream_registered(monitor_key)) == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  io.run(warm_engine_handle(state, client));
  ASSERT_TRUE(wait_registered(true));
  ShortContainer container(engine, unique_name("backend"));
  container.start();
  const std::filesystem::path file = services::event_file_path(dir.path() / "events", key);
  bool stored = false;
  // Allows about 6 seconds, 300 rounds of 20 ms. The file may be absent at first, or hold only
  // earlier events, so each round reads it again until the id and the die action are both there.
  for (int i = 0; i < 300 && !stored; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      const std::string text = testing::read_file(file);
      stored = has(text, container.id) && has(text, R"("Action":"die")");
    }
  }
  EXPECT_TRUE(stored);
  EXPECT_TRUE(closed->wait_for([&](const std::string& id) { return id == container.id; }, std::chrono::seconds(10)));
  // The monitor may end through the supervisor's cancel or by finding its key gone from the cache;
  // both ways unregister it, which is what the next line waits for.
  state.docker_handles->remove_engine_client(key, true);
  EXPECT_TRUE(wait_registered(false));
  // Without this the supervisor's loop would go on and the io thread could not be joined.
  supervisor->sender.fire();
  io.run(state.event_storage->shutdown());
}

}  // namespace
}  // namespace tidewharf::gui::commands
