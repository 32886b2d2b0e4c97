/*
 * Runs the event commands on a temporary data folder, with most storage files written by hand
 * rather than through the store. The fixture derives folder and key as the commands do, so planted
 * files count as the current connection's own. Commands run to their end through run_async, except
 * in the pipe test, whose export has to stay suspended on a runtime thread while the test acts.
 */
#include "gui/commands/logs/event_storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "core/async/special_file.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/services/event_files.hpp"
#include "gui/services/event_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/runtime_thread.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace fs = std::filesystem;
using core::error::CommandError;
using services::EventMessage;
using services::test_support::event_line;
using services::test_support::make_event;
using services::test_support::write_raw;
using testing::run_async;

// The order of the members matters: app and events take their paths from dir, and key is read from
// state. events is just a path at first; the folder appears once store or a command makes it.
struct EventCommandsFixture {
  testing::TempDir dir{"tw-event-cmds"};
  testing::RecordingAppHandle app{dir.path(), std::nullopt};
  state::AppState state = state::new_app_state();
  fs::path events = dir.path() / "events";
  std::string key = state::docker_client_key(run_async(state::current_docker_client(state)));

  // Goes past the store, so its cached statistics and pending lines know nothing of these events.
  void store(const std::string& name, const std::vector<EventMessage>& list) {
    fs::create_directories(events);
    std::string text;
    for (const EventMessage& e : list) text += event_line(e) + "\n";
    write_raw(events / name, text);
  }
  std::string current_name() const { return "events_" + services::event_file_stem(key) + ".jsonl"; }
  // Options left out arrive as a null value, which the command refuses, so they are sent as an
  // empty object.
  nlohmann::ordered_json export_to(const fs::path& path, const std::string& format, nlohmann::json options = {}) {
    nlohmann::json args = {{"path", path.string()}, {"format", format}, {"options", options.is_null() ? nlohmann::json::object() : options}};
    return run_async(export_events(state, app, args));
  }
};

TEST(EventCommands, HistoryPagesTheCurrentConnectionsEvents) {
  EventCommandsFixture f;
  // A fresh data folder gets its events folder.
  auto empty = run_async(load_historical_events(f.state, f.app, {{"options", nlohmann::json::object()}}));
  EXPECT_EQ(empty.dump(), R"({"events":[],"totalCount":0,"hasMore":false})");
  EXPECT_TRUE(fs::is_directory(f.events));
  f.store(f.current_name(), {make_event("container", "start", 1), make_event("container", "die", 2)});
  // The newest event comes first: a limit of 1 gives the one at time 2, while totalCount still
  // counts both and hasMore tells of the one left out.
  auto page = run_async(load_historical_events(f.state, f.app, {{"options", {{"limit", 1}}}}));
  EXPECT_EQ(page["events"].size(), 1u);
  EXPECT_EQ(page["events"][0]["Action"], "die");
  EXPECT_EQ(page["totalCount"], 2);
  EXPECT_EQ(page["hasMore"], true);
  EXPECT_THROW(run_async(load_historical_events(f.state, f.app, nlohmann::json::object())), InvalidArgs);
  // An empty object is a valid request; a missing key or a null is not.
  EXPECT_THROW(run_async(load_historical_events(f.state, f.app, {{"options", nullptr}})), InvalidArgs);
  // Without a data folder there is no place for the events folder, which must show as a shell
  // error and not as an empty history.
  testing::RecordingAppHandle no_folder{std::nullopt, std::nullopt};
  try {
    run_async(load_historical_events(f.state, no_folder, {{"options", nlohmann::json::object()}}));
    FAIL() << "no data folder";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::ShellError);
  }
}

TEST(EventCommands, ExportWritesCsvAndJson) {
  EventCommandsFixture f;
  const fs::path out = f.dir / "out.txt";
  f.export_to(out, "csv");
  EXPECT_EQ(testing::read_file(out), "time,type,action,actorId,attributes\n");
  f.export_to(out, "json");
  EXPECT_EQ(testing::read_file(out), "[]");

  // An event with no actor and its time in nanoseconds alone: -5'000'000'000 comes out as -5, and
  // the two actor columns stay empty. It is stored first but exported last, as the older one.
  EventMessage bare;
  bare.type = "network";
  bare.action = "create";
  bare.time_nano = -5'000'000'000;
  // The comma puts the action in quotes, and the quotes inside the attributes' JSON are doubled.
  EventMessage comma = make_event("container", "exec_create: sh -c a,b", 7, "c9");
  f.store(f.current_name(), {bare, comma});
  f.export_to(out, "csv");
  EXPECT_EQ(testing::read_file(out),
            "time,type,action,actorId,attributes\n"
            "7,container,\"exec_create: sh -c a,b\",c9,\"{\"\"name\"\":\"\"web\"\"}\"\n"
            "-5,network,create,,\n");
  f.export_to(out, "json", {{"limit", 1}});
  EXPECT_EQ(testing::read_file(out), "[" + event_line(comma) + "]");
  // Nothing but the page itself is left beside the target.
  EXPECT_EQ(services::test_support::file_names(f.dir.path()), (std::vector<std::string>{"events", "out.txt"}));

  // Through a link to a private file: the link stays, the file keeps its bits.
  fs::permissions(out, fs::perms(0600));
  // The target is relative, so it is resolved from the link's own folder, not from the working
  // directory.
  fs::create_symlink("out.txt", f.dir / "link.txt");
  f.export_to(f.dir / "link.txt", "json", {{"limit", 2}});
  EXPECT_TRUE(fs::is_symlink(f.dir / "link.txt"));
  EXPECT_EQ(testing::read_file(out), "[" + event_line(comma) + "," + event_line(bare) + "]");
  EXPECT_EQ(fs::status(out).permissions(), fs::perms(0600));
  EXPECT_EQ(services::test_support::file_names(f.dir.path()), (std::vector<std::string>{"events", "link.txt", "out.txt"}));
}

TEST(EventCommands, RefusedFormatOrFailedWriteKeepsTheEarlierFile) {
  EventCommandsFixture f;
  const fs::path out = f.dir / "keep.csv";
  write_raw(out, "earlier");
  // Format names are matched by exact case, so "CSV" is refused just as "xml" is.
  for (const char* format : {"CSV", "Json", "xml"}) {
    try {
      f.export_to(out, format);
      FAIL() << format;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.kind(), CommandError::Kind::Other);
      EXPECT_EQ(e.message(), "Unsupported export format");
    }
  }
  EXPECT_EQ(testing::read_file(out), "earlier");
  EXPECT_FALSE(fs::exists(f.events));  // refused before anything was created
  // The format is valid here, so the command gets as far as settling the events folder before the
  // write fails. The raw storage file written further down relies on that folder.
  try {
    f.export_to(f.dir / "missing" / "out.csv", "csv");
    FAIL() << "wrote into a missing folder";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::IoError);
  }
  // A storage file that is not UTF-8 fails the export before any output.
  write_raw(f.events / f.current_name(), "\xff\n");
  EXPECT_THROW(f.export_to(out, "json"), CommandError);
  EXPECT_EQ(testing::read_file(out), "earlier");
}

// An export into a pipe is written in place once a reader comes; while
// nobody reads it waits on the loop, and the runtime's stop ends the wait.
TEST(EventCommands, AnExportIntoAPipeWaitsForItsReaderUntilTheStop) {
  EventCommandsFixture f;
  f.store(f.current_name(), {make_event("container", "start", 1), make_event("container", "die", 2)});
  const fs::path fifo = f.dir / "events.pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const nlohmann::json args = {{"path", fifo.string()}, {"format", "csv"}, {"options", nlohmann::json::object()}};
  testing::RuntimeThread runtime;
  // Opening a pipe for reading blocks until a writer opens it, so the reader needs a thread of its
  // own while the export runs.
  auto read_all = std::async(std::launch::async, [&] { return testing::read_file(fifo); });
  runtime.run(export_events(f.state, f.app, args));
  const std::string csv = read_all.get();
  EXPECT_NE(csv.find(",container,start,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",container,die,"), std::string::npos) << csv;

  // This time nobody reads: the export must still be pending after 300 ms, and only the stop may
  // end it. The 60 seconds bound the wait for that end.
  auto waiting = runtime.start(export_events(f.state, f.app, args));
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  core::async::stop_special_file_waits(runtime.executor());
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  try {
    waiting.get();
    FAIL() << "the export ended without its reader";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::IoError);
    EXPECT_NE(std::string(e.what()).find("Operation canceled"), std::string::npos) << e.what();
  }
  // The failed export neither replaced the pipe with a file nor removed it.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(EventCommands, StatisticsAreCachedAndClearingForgetsTheConnection) {
  EventCommandsFixture f;
  // This first call finds no files and caches 0 bytes and 0 events for the key.
  auto fresh = run_async(get_event_storage_stats(f.state, f.app));
  EXPECT_EQ(fresh["fileSize"], 0);
  EXPECT_EQ(fresh["eventCount"], 0);
  EXPECT_EQ(fresh["filePath"], (f.events / f.current_name()).string());
  // Files changed behind the store's back are not seen while cached.
  write_raw(f.events / f.current_name(), "a\n\nb");
  EXPECT_EQ(run_async(get_event_storage_stats(f.state, f.app))["eventCount"], 0);
  // The batch adds its own "{}" and newline, 3 bytes and one event, to the cached zeros. A new
  // scan would have counted the raw text above as well.
  run_async(f.state.event_storage->write_batch(f.key, {"{}"}));
  auto grown = run_async(get_event_storage_stats(f.state, f.app));
  EXPECT_EQ(grown["fileSize"], 3);
  EXPECT_EQ(grown["eventCount"], 1);

  // Another stem's files, and a folder named like ours, stay.
  const std::string other = "events_" + services::event_file_stem(f.key) + "_x.jsonl";
  write_raw(f.events / other, "{}\n");
  fs::create_directory(f.events / ("events_" + services::event_file_stem(f.key) + "_1700000000000.jsonl"));
  // This event is held in memory and not yet in a file, so removing files is not enough to clear
  // it.
  run_async(f.state.event_storage->store_event(f.key, make_event("container", "pending", 1)));
  EXPECT_TRUE(run_async(clear_event_storage(f.state, f.app)).is_null());
  EXPECT_FALSE(fs::exists(f.events / f.current_name()));
  EXPECT_TRUE(fs::exists(f.events / other));
  run_async(f.state.event_storage->flush_host(f.key));  // the pending line went with the clear
  EXPECT_FALSE(fs::exists(f.events / f.current_name()));
  write_raw(f.events / f.current_name(), "a\n\nb");
  // The 4 bytes and 3 lines, the blank one included, come from a new scan, which shows that the
  // clear dropped the cached entry too.
  auto rescanned = run_async(get_event_storage_stats(f.state, f.app));
  EXPECT_EQ(rescanned["fileSize"], 4);
  EXPECT_EQ(rescanned["eventCount"], 3);
}

}  // namespace
}  // namespace tidewharf::gui::commands
