// The container family's creation, logs, commit, statistics and streams
// against the test engine.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/container/all_stats.hpp"
#include "core/container/container_commit.hpp"
#include "core/container/container_create.hpp"
#include "core/container/container_ops.hpp"
#include "core/container/container_streams.hpp"
#include "core/container/engine_test_support.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/core_api_error.hpp"
#include "core/error/core_error_test_support.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::container {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;
using testing::run_async;

// The process id keeps apart the names of test runs that share an engine; within one run the same
// `what` gives the same name.
std::string unique(const std::string& what) { return "tw-c2-" + what + "-" + std::to_string(::getpid()); }

// Calls go through handle_container_ipc_call rather than straight to the functions, so the tests
// cover the dispatch too.
nlohmann::json call(engine::EngineClient& client, ContainerCall c) {
  return run_async(handle_container_ipc_call(std::move(c), client)).value();
}

CoreApiError call_failure(engine::EngineClient& client, ContainerCall c) {
  return error::core_error_of([&] { call(client, std::move(c)); }, "the call succeeded");
}

// Asks the engine directly, past the client under test, so that a fault there cannot hide a
// leftover container. Any status other than 200 counts as absent.
bool container_exists(const testing::TestEngine& engine, const std::string& name) {
  return testing::engine_request(engine, "GET", "/containers/" + name + "/json").status == 200;
}

// The inner braces fill the name and the platform, which stays unset; the configuration follows as
// its own member.
ipc::CreateContainerParams create_params(const std::string& name, nlohmann::json config) {
  return {{name, std::nullopt}, std::move(config)};
}

nlohmann::json image_config(std::vector<std::string> cmd) { return {{"Image", testing::kTestImage}, {"Cmd", cmd}}; }

// Waits (up to a minute) until the container has exited.
void wait_exited(engine::EngineClient& client, const std::string& name) {
  // 600 rounds with a pause of 100 ms each make the minute; the time the requests take comes on
  // top.
  for (int i = 0; i < 600; ++i) {
    auto inspect = call(client, {ipc::InspectContainerConfigParams{name}});
    if (inspect["State"]["Status"] == "exited") return;
    ::usleep(100'000);
  }
  // FAIL returns from this function only, so the calling test goes on after it.
  FAIL() << name << " did not exit";
}

// The failures come later and later: before any request, at the engine's creation and at the
// start. Only the last of them leaves a container to remove. A container that starts and then
// stops is not tried here, as its timing on a real engine cannot be relied on.
TEST(ContainerCreate, CreateAndRunRollsBackEveryFailureAfterCreation) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string refused = unique("refused"), bad_start = unique("bad-start"), exits = unique("exits");
  Removed cleanup{client, {refused, bad_start, exits}};

  // Not an object: refused before any request.
  auto not_object = call_failure(client, {CreateAndRunContainerCall{create_params(refused, 5)}});
  EXPECT_EQ(not_object.kind(), CoreApiError::Kind::InvalidParam);
  EXPECT_FALSE(container_exists(engine, refused));

  // An option the engine refuses at creation: nothing to roll back.
  auto bad_option = image_config({"true"});
  bad_option["HostConfig"] = {{"RestartPolicy", {{"Name", "no-such-policy"}}}};
  EXPECT_EQ(call_failure(client, {CreateAndRunContainerCall{create_params(refused, bad_option)}}).kind(),
            CoreApiError::Kind::Docker);
  EXPECT_FALSE(container_exists(engine, refused));

  // The start fails: the start's own error, and the container is gone.
  auto start_error = call_failure(client, {CreateAndRunContainerCall{create_params(bad_start, image_config({"/no/such/program"}))}});
  // Kind Docker shows that the start's own error came through; a failed check or a failed removal
  // would give Other.
  EXPECT_EQ(start_error.kind(), CoreApiError::Kind::Docker) << start_error.what();
  EXPECT_FALSE(container_exists(engine, bad_start));

  // A plain create leaves a created container that is not started.
  auto created = call(client, {CreateContainerCall{create_params(exits, image_config({"true"}))}});
  EXPECT_TRUE(created["Id"].is_string());
  EXPECT_TRUE(created["Warnings"].is_array());
  EXPECT_EQ(call(client, {ipc::InspectContainerConfigParams{exits}})["State"]["Status"], "created");
}

TEST(ContainerCreate, CreateAndRunStartsAndVerifies) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("runs");
  Removed cleanup{client, {name}};
  // The sleep outlasts the check after the start, so the container is found running there and in
  // the inspection below.
  auto answer = call(client, {CreateAndRunContainerCall{create_params(name, image_config({"sleep", "300"}))}});
  ASSERT_TRUE(answer["Id"].is_string());
  EXPECT_EQ(answer["Warnings"], nlohmann::json::array());
  auto inspect = call(client, {ipc::InspectContainerConfigParams{name}});
  EXPECT_EQ(inspect["State"]["Running"], true);
  EXPECT_EQ(inspect["Id"], answer["Id"]);
}

TEST(ContainerStateWord, FromTheInspectState) {
  struct Case {
    nlohmann::json inspect;
    std::string_view want;
  };
  // Both exited and dead become "stopped". A paused state, an empty text and a missing State fall
  // to the general wording.
  const Case cases[] = {
      {{{"State", {{"Status", "created"}}}}, "created"}, {{{"State", {{"Status", "exited"}}}}, "stopped"},
      {{{"State", {{"Status", "dead"}}}}, "stopped"},     {{{"State", {{"Status", "paused"}}}}, "not running"},
      {{{"State", {{"Status", ""}}}}, "not running"},     {nlohmann::json::object(), "not running"},
  };
  for (const auto& c : cases) EXPECT_EQ(not_running_state_word(c.inspect), c.want) << c.inspect.dump();
}

TEST(ContainerLogs, SnapshotWithBothStreamsTailAndSince) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("logs");
  Removed cleanup{client, {name}};
  call(client, {CreateContainerCall{create_params(name, image_config({"sh", "-c", "echo out1; echo err1 >&2; echo out2"}))}});
  call(client, {ipc::StartContainerParams{name}});
  wait_exited(client, name);

  // Only the container is given, so this relies on the defaults: both streams, timestamps on and
  // the whole log, hence three records.
  auto all = call(client, {ipc::FetchLogsParams{.container_id = name}});
  ASSERT_EQ(all.size(), 3u) << all.dump();
  // Split by stream, because only the order within each one can be relied on.
  std::vector<std::string> out, err;
  for (const auto& line : all) {
    EXPECT_TRUE(line["timestamp"].is_string()) << line.dump();  // timestamps by default
    (line["stream"] == "stdout" ? out : err).push_back(line["line"]);
  }
  EXPECT_EQ(out, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err1"}));

  auto only_err = call(client, {ipc::FetchLogsParams{.container_id = name, .timestamps = false, .stdout_ = false}});
  // The whole document is compared, so a timestamp that was switched off must be present as null,
  // not left out.
  EXPECT_EQ(only_err, nlohmann::json::parse(R"([{"line":"err1","stream":"stderr","timestamp":null}])"));
  // The engine counts the tail over both streams, whose order it does not fix.
  auto tail = call(client, {ipc::FetchLogsParams{.container_id = name, .tail = "1"}});
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_TRUE(tail[0]["line"] == "out2" || tail[0]["line"] == "err1") << tail.dump();
  EXPECT_TRUE(call(client, {ipc::FetchLogsParams{.container_id = name, .since = "2100-01-01T00:00:00Z"}}).empty());

  EXPECT_EQ(call_failure(client, {ipc::FetchLogsParams{.container_id = unique("absent")}}).kind(), CoreApiError::Kind::Docker);
  // The kind tells who refused: InvalidParam for a `since` that is not accepted as a time, where
  // the engine's own refusal above gives Docker.
  EXPECT_EQ(call_failure(client, {ipc::FetchLogsParams{.container_id = name, .since = "12"}}).kind(),
            CoreApiError::Kind::InvalidParam);
}

// A container with a terminal writes its output raw, without the frame
// headers: it is all standard output, and a record stands for one piece of
// output as the engine sent it (inner line breaks and "\r" kept).
TEST(ContainerLogs, SnapshotOfATerminalContainer) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("tty-logs");
  Removed cleanup{client, {name}};
  auto config = image_config({"sh", "-c", "echo tty1; echo tty2 >&2"});
  config["Tty"] = true;
  call(client, {CreateContainerCall{create_params(name, config)}});
  call(client, {ipc::StartContainerParams{name}});
  wait_exited(client, name);

  auto lines = call(client, {ipc::FetchLogsParams{.container_id = name, .timestamps = false}});
  ASSERT_FALSE(lines.empty());
  std::string text;
  for (const auto& line : lines) {
    EXPECT_EQ(line["stream"], "stdout") << line.dump();
    text += line["line"].get<std::string>();
  }
  // The terminal turns each line feed into a carriage return and a line feed. The inner pair is
  // kept whole, while the last line feed is cut off.
  EXPECT_EQ(text, "tty1\r\ntty2\r") << lines.dump();
}

TEST(ContainerCommit, MakesAnImageOfTheContainer) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("commit");
  const std::string repo = unique("committed");
  Removed cleanup{client, {name}};
  call(client, {CreateAndRunContainerCall{create_params(name, image_config({"sleep", "300"}))}});
  auto answer = call(client, {ipc::CommitContainerParams{name, {.repo = repo, .tag = "t1", .comment = "c", .pause = false}}});
  ASSERT_TRUE(answer["ID"].is_string()) << answer.dump();
  // commit_container copies this member only when the engine sends it as a text, so here it must
  // be missing.
  EXPECT_FALSE(answer.contains("Expected"));
  auto image = testing::engine_request(engine, "GET", "/images/" + repo + ":t1/json");
  EXPECT_EQ(image.status, 200);
  // The image is looked up by its tag and must contain the returned id, which ties the name and
  // the answer together.
  EXPECT_NE(image.body.find(answer["ID"].get<std::string>()), std::string::npos);
  EXPECT_EQ(call(client, {ipc::InspectContainerConfigParams{name}})["State"]["Status"], "running");
  // `cleanup` is given only the container's name, so the image has to be removed here.
  testing::engine_request(engine, "DELETE", "/images/" + repo + ":t1?force=true");

  EXPECT_EQ(commit_target({name, {}}).str(),
            "/commit?container=" + name + "&repo=&tag=&comment=&author=&pause=true");
  EXPECT_EQ(call_failure(client, {ipc::CommitContainerParams{unique("absent"), {}}}).kind(), CoreApiError::Kind::Docker);
}

// Reads events until a terminal one (or none), firing the cancel signal
// after the first data event when asked to.
template <class T>
std::vector<streaming::StreamEventKind> drain(streaming::StreamEvents<T, CoreApiError> events,
                                              streaming::CancelSender& stop, bool stop_after_data,
                                              std::vector<T>* items = nullptr, std::string* error = nullptr) {
  std::vector<streaming::StreamEventKind> kinds;
  // The coroutine uses the captures of a temporary lambda, which lives until run_async returns; do
  // not store the awaitable and run it later.
  run_async([&]() -> asio::awaitable<void> {
    while (auto event = co_await events.next()) {
      // Heartbeats depend on timing, so they are kept out of the kinds that the tests compare.
      if (event->kind() == streaming::StreamEventKind::Heartbeat) continue;
      kinds.push_back(event->kind());
      if (event->kind() == streaming::StreamEventKind::Data && items) items->push_back(event->item());
      if (event->kind() == streaming::StreamEventKind::Error && error) *error = event->error().what();
      // Leaving the loop at once keeps later events out of the result, as more data may already be
      // on its way when the signal fires.
      if (event->kind() == streaming::StreamEventKind::Data && stop_after_data) {
        stop.fire();
        break;
      }
    }
  }());
  return kinds;
}

TEST(ContainerStreams, StatsOfARunningContainerAndErrorForAMissingOne) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("stats");
  Removed cleanup{client, {name}};
  call(client, {CreateAndRunContainerCall{create_params(name, image_config({"sleep", "300"}))}});

  asio::io_context io;
  std::vector<ipc::StatsSnapshot> items;
  {
    auto [stop, cancel] = streaming::make_cancel_signal(io.get_executor());
    auto events = start_stats_stream(io.get_executor(), client, name, std::move(cancel));
    // The io_context gets its own thread because drain blocks this one. The thread starts after
    // the stream does, since run() returns at once when there is no work.
    std::thread runner([&] { io.run(); });
    auto kinds = drain(std::move(events), stop, true, &items);
    // If drain ended without a data event, the signal has not fired yet, and a stream still open
    // would keep run() busy and join() waiting.
    stop.fire();
    runner.join();
    // ASSERT_EQ leaves the test on failure, so it comes after the join: destroying a joinable
    // thread ends the program.
    ASSERT_EQ(kinds, std::vector{streaming::StreamEventKind::Data});
  }
  ASSERT_EQ(items.size(), 1u);
  EXPECT_GT(items[0].pids, 0u);
  EXPECT_GT(items[0].memory_usage_bytes, 0u);
  EXPECT_NE(items[0].timestamp.find("+00:00"), std::string::npos);

  // A context whose run() has finished needs a restart before it runs again, so the second stream
  // gets a fresh one.
  asio::io_context io2;
  auto [stop2, cancel2] = streaming::make_cancel_signal(io2.get_executor());
  auto missing = start_stats_stream(io2.get_executor(), client, unique("absent"), std::move(cancel2));
  std::thread runner2([&] { io2.run(); });
  std::string error;
  // A plain nullptr would break the deduction of T, hence the cast.
  auto kinds = drain(std::move(missing), stop2, false, static_cast<std::vector<ipc::StatsSnapshot>*>(nullptr), &error);
  stop2.fire();
  runner2.join();
  EXPECT_EQ(kinds, std::vector{streaming::StreamEventKind::Error});
  EXPECT_FALSE(error.empty());
  // A name such as ".." is refused by the call itself with an exception, whereas an absent
  // container shows up as an Error event.
  EXPECT_THROW(start_stats_stream(io2.get_executor(), client, "..", {}), CoreApiError);
}

TEST(ContainerStreams, FollowedLogsOfAnExitedContainerEndWithAnEndEvent) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("follow");
  Removed cleanup{client, {name}};
  call(client, {CreateContainerCall{create_params(name, image_config({"sh", "-c", "echo one; echo two >&2"}))}});
  call(client, {ipc::StartContainerParams{name}});
  wait_exited(client, name);

  asio::io_context io;
  auto [stop, cancel] = streaming::make_cancel_signal(io.get_executor());
  auto events = start_logs_stream(io.get_executor(), client, {.container_id = name, .timestamps = false}, std::move(cancel));
  std::thread runner([&] { io.run(); });
  std::vector<ipc::LogLine> lines;
  auto kinds = drain(std::move(events), stop, false, &lines);
  stop.fire();
  runner.join();
  using K = streaming::StreamEventKind;
  // Each of the two lines is a data event of its own, and End follows because an exited container
  // writes nothing more.
  EXPECT_EQ(kinds, (std::vector{K::Data, K::Data, K::End}));
  // A set, because the order between the two streams is not fixed.
  std::set<std::string> texts;
  for (const auto& l : lines) texts.insert(l.stream + ":" + l.line);
  EXPECT_EQ(texts, (std::set<std::string>{"stdout:one", "stderr:two"}));

  // Nothing runs `io` any more, so the exception must come from the call itself.
  EXPECT_THROW(start_logs_stream(io.get_executor(), client, {.container_id = name, .since = "soon"}, {}), CoreApiError);
}

TEST(AllContainersStats, SamplesRunningContainersAndCachesTheMemoryTotal) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("all-stats");
  Removed cleanup{client, {name}};
  call(client, {CreateAndRunContainerCall{create_params(name, image_config({"sleep", "300"}))}});

  // A registry of its own keeps the test apart from the shared instance and starts without a
  // cached total.
  HostStatsRegistry registry;
  ResolvedEngine resolved{"LOCALHOST", host_resolver::DockerClient::local("local", engine.socket_path), client};
  auto stats = run_async(engine_info_and_stats(resolved, std::nullopt, registry));
  // The engine may be running other containers too, so the test looks for its own by name.
  auto found = std::find_if(stats.containers.begin(), stats.containers.end(), [&](const auto& c) { return c.name == name; });
  ASSERT_NE(found, stats.containers.end());
  EXPECT_EQ(found->id.size(), 12u);
  EXPECT_GT(found->memory_usage, 0u);
  EXPECT_GT(stats.total_memory_limit, 0u);
  EXPECT_GE(stats.total_memory_usage, found->memory_usage);
  // The debian engine names itself; the total is cached under its kind.
  EXPECT_EQ(registry.mem_total("LOCALHOST", host_resolver::EngineKind::Docker), stats.total_memory_limit);

  // A cached total is used as it is, with no "/info" request.
  registry.reset("LOCALHOST");
  // The reset made the earlier generation stale, so a new one is taken for the store.
  const auto generation = registry.update("LOCALHOST");
  // Totals are kept by engine kind, so this one is stored under the kind passed below. No real
  // host has so little memory, so seeing 1234 again proves that it came from the registry.
  ASSERT_TRUE(registry.store_mem_total("LOCALHOST", host_resolver::EngineKind::Podman, 1234, generation));
  auto podman = run_async(engine_info_and_stats(resolved, host_resolver::EngineKind::Podman, registry));
  EXPECT_EQ(podman.total_memory_limit, 1234u);
  for (const auto& c : podman.containers) EXPECT_EQ(c.cpu_percent, 0) << "first Podman call has no baseline";

  // A broken engine fails the listing.
  engine::EngineClient broken(engine::EngineEndpoint::unix_socket("/nonexistent/tw.sock"));
  ResolvedEngine gone{"GONE", host_resolver::DockerClient::local("gone", "/nonexistent/tw.sock"), broken};
  // Unlike a failed read or a failed probe, a failed listing has no fallback, so its error reaches
  // the caller.
  EXPECT_THROW(run_async(engine_info_and_stats(gone, std::nullopt, registry)), CoreApiError);
}

}  // namespace
}  // namespace tidewharf::core::container
