/*
 * Checks how stored event files are read back, from single lines up to whole pages. Test files are
 * written as raw bytes into a temporary folder and read through load_events or the two line
 * readers, so the write path plays no part and names, line ends and broken content are under the
 * test's control. Two page modes are covered: unfiltered loads go by place in the files and stop
 * early, filtered ones sort all matches by time and count them exactly. The rest covers malformed
 * lines, bytes that are not UTF-8, lines longer than a read block and the JSON forms of the
 * options.
 */
#include <gtest/gtest.h>

#include "core/error/command_error.hpp"
#include "gui/services/event_files.hpp"
#include "gui/services/event_storage.hpp"
#include "gui/services/event_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::services {
namespace {

namespace fs = std::filesystem;
using core::error::CommandError;
using test_support::actions_of;
using test_support::event_line;
using test_support::make_event;
using test_support::write_raw;
using testing::run_async;

// Loads use the key "k", so events_k.jsonl is its current file and events_k_<digits>.jsonl a
// rotated one. The store has no shared_ptr owner here, so its flush task must not be started: that
// task calls shared_from_this.
struct LoadFixture {
  testing::TempDir dir{"tw-events-load"};
  EventStorage storage;
  LoadFixture() { run_async(storage.ensure_folder(dir.path())); }
  void file(const std::string& name, const std::vector<EventMessage>& events) {
    std::string text;
    for (const EventMessage& e : events) text += event_line(e) + "\n";
    write_raw(dir / name, text);
  }
  EventPage load(const LoadEventsOptions& options) { return run_async(load_events(storage, "k", options)); }
};

// The times 5, 1, 4, 2, 3 are shuffled against the line order to show that an unfiltered load
// ignores them. Its total is exact only when the files were read to their start. A page that fills
// earlier answers offset + limit + 1: limit 2 gives 0 + 2 + 1 = 3 with more to come, although five
// events are stored.
TEST(EventLoad, UnfilteredPagesWalkNewestFirstByPlace) {
  LoadFixture f;
  f.file("events_k.jsonl", {make_event("container", "e1", 5), make_event("container", "e2", 1),
                            make_event("container", "e3", 4), make_event("container", "e4", 2),
                            make_event("container", "e5", 3)});
  struct Case {
    LoadEventsOptions options;
    std::vector<std::string> actions;
    std::uint64_t total;
    bool more;
  } cases[] = {
      {{}, {"e5", "e4", "e3", "e2", "e1"}, 5, false},
      {{.limit = 2}, {"e5", "e4"}, 3, true},
      {{.limit = 2, .offset = 3}, {"e2", "e1"}, 5, false},
      {{.offset = 7}, {}, 5, false},
      {{.limit = 0, .offset = 4}, {}, 5, true},
      {{.limit = 5}, {"e5", "e4", "e3", "e2", "e1"}, 5, false},
  };
  for (const Case& c : cases) {
    EventPage page = f.load(c.options);
    EXPECT_EQ(actions_of(page.events), c.actions);
    EXPECT_EQ(page.total_count, c.total);
    EXPECT_EQ(page.has_more, c.more);
  }
  // A full page stops before a rotated file, however unreadable it is.
  write_raw(f.dir / "events_k_1700000000000.jsonl", "\xff\xfe\n");
  // Five lines fill the page, and the rotated file alone counts as one more event: 5 + 1 = 6.
  // Reading it would throw for its bytes.
  EventPage page = f.load({.limit = 5});
  EXPECT_EQ(page.total_count, 6u);
  EXPECT_TRUE(page.has_more);
}

TEST(EventLoad, FiltersByTimeTypeAndAction) {
  LoadFixture f;
  EventMessage nano_only;
  nano_only.type = "container";
  nano_only.action = "start";
  // Truncates to 100 seconds, a tie with the "pull" event at 100. The negative time below
  // truncates toward zero, from -1.5 to -1, so until = -1 still takes it and since = 0 does not.
  nano_only.time_nano = 100'999'999'999;
  EventMessage before_epoch = nano_only;
  before_epoch.time_nano = -1'500'000'000;
  before_epoch.action = "";
  EventMessage untyped;
  untyped.action = "start";
  untyped.time = 50;
  f.file("events_k_1700000000000.jsonl", {make_event("image", "pull", 100), nano_only});
  f.file("events_k.jsonl", {make_event("Container", "exec_start", 200), before_epoch, untyped});
  struct Case {
    LoadEventsOptions options;
    std::vector<std::string> actions;
  } cases[] = {
      {{.since = 100, .until = 100}, {"pull", "start"}},  // equal times keep file order
      {{.until = -1}, {""}},
      {{.since = 0}, {"exec_start", "pull", "start", "start"}},
      {{.event_type = "CONTAINER"}, {"exec_start", "start", ""}},
      {{.action = "START"}, {"start", "start"}},
      {{.action = ""}, {""}},
      {{.event_type = ""}, {}},
      {{.since = 5, .until = 4}, {}},
  };
  // Filters compare the whole word without regard to case, so START does not find exec_start. An
  // empty action matches the event whose action is empty, but an empty type does not match the
  // event whose type was left unset.
  for (const Case& c : cases) {
    EventPage page = f.load(c.options);
    EXPECT_EQ(actions_of(page.events), c.actions);
    EXPECT_EQ(page.total_count, c.actions.size());
    EXPECT_FALSE(page.has_more);
  }
  // Since 0 leaves exec_start, pull, start, start. Offset 1 skips the first and limit 1 takes
  // "pull"; unlike an unfiltered load, the total still counts all four matches, also when the
  // offset of 9 below lies past them.
  EventPage page = f.load({.limit = 1, .offset = 1, .since = 0});
  EXPECT_EQ(actions_of(page.events), std::vector<std::string>{"pull"});
  EXPECT_EQ(page.total_count, 4u);
  EXPECT_TRUE(page.has_more);
  page = f.load({.offset = 9, .since = 0});
  EXPECT_TRUE(page.events.empty());
  EXPECT_EQ(page.total_count, 4u);
  EXPECT_FALSE(page.has_more);
}

TEST(EventLoad, LinesFilesAndFailures) {
  LoadFixture f;
  EXPECT_EQ(f.load({}).total_count, 0u);
  EXPECT_EQ(f.load({.action = "x"}).total_count, 0u);
  // One good line, with leading spaces and a carriage return, stands among lines to be skipped: an
  // empty one, plain text, an array, two objects on one line and a last line torn after 10 bytes.
  // None of them may fail the load.
  write_raw(f.dir / "events_k.jsonl", "  " + event_line(make_event("container", "kept", 1)) +
                                          "\r\n\nnot json\n[1]\n{} {}\n" +
                                          event_line(make_event("container", "torn", 2)).substr(0, 10));
  EXPECT_EQ(actions_of(f.load({}).events), std::vector<std::string>{"kept"});
  // A listed file that is gone is passed over.
  EXPECT_FALSE(for_each_event_file_line(f.dir / "events_gone.jsonl", [](std::string_view) {}));
  // False tells a missing file apart from one that was read; the backward reader's callback
  // answers a bool, the forward one's nothing.
  EXPECT_FALSE(for_each_event_file_line_backwards(f.dir / "events_gone.jsonl", [](std::string_view) { return true; }));
  // An escaped word is still the word.
  write_raw(f.dir / "events_k.jsonl", "{\"Type\":\"\\u0043ontainer\",\"Action\":\"st\\u0061rt\",\"time\":1}\n");
  EXPECT_EQ(f.load({.event_type = "container", .action = "START"}).total_count, 1u);
  // C3 opens a two-byte sequence and 28 cannot continue it. Unlike malformed JSON, which is
  // skipped, such bytes fail the whole load.
  write_raw(f.dir / "events_k.jsonl", "{\"Action\":\"\xC3\x28\"}\n");
  try {
    f.load({});
    FAIL() << "non-UTF-8 bytes were read";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::IoError);
    EXPECT_NE(std::string(e.what()).find("stream did not contain valid UTF-8"), std::string::npos) << e.what();
  }
  EventStorage unset;
  try {
    run_async(load_events(unset, "k", {}));
    FAIL() << "loaded without a folder";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Event storage not initialized");
  }
}

TEST(EventLoad, PagesOfLongFilesMatchTheFilesLines) {
  LoadFixture f;
  // Lines of varying length across many 8 KiB blocks; the last line has no
  // line feed.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    // The filler grows from 0 to 288 bytes and starts over every 97 lines, while every seventh
    // line ends in a carriage return and line feed, so block borders fall at many different places
    // within lines.
    EventMessage e = make_event("container", "a" + std::to_string(i), i, std::string(static_cast<std::size_t>(i % 97) * 3, 'x'));
    text += event_line(e) + (i % 7 == 0 ? "\r\n" : "\n");
  }
  text += event_line(make_event("container", "last", 400));
  write_raw(f.dir / "events_k.jsonl", text);
  EventPage all = f.load({});
  ASSERT_EQ(all.total_count, 401u);
  EXPECT_EQ(all.events.front().action, "last");
  EXPECT_EQ(all.events.back().action, "a0");
  // Counted from the newest, "last" is at place 0 and a399 at place 1, so place 200 holds a200.
  // The page fills before the start of the file, hence the total 200 + 3 + 1 = 204.
  EventPage page = f.load({.limit = 3, .offset = 200});
  EXPECT_EQ(actions_of(page.events), (std::vector<std::string>{"a200", "a199", "a198"}));
  EXPECT_EQ(page.total_count, 204u);
}

TEST(EventLoad, ForwardAndBackwardReadersCutTheSameLinesAcrossLargeBlocks) {
  testing::TempDir dir{"tw-events-lines"};
  // Lines around and far beyond the reader's block size, empty lines, a
  // carriage return kept, and a last line without a line feed.
  std::vector<std::string> lines;
  // 65,536 is tried with one byte less and one more, so that line ends fall next to block borders,
  // and 200,000 makes one line span several blocks.
  for (std::size_t length : {0u, 1u, 65'535u, 65'536u, 65'537u, 0u, 200'000u, 7u, 131'071u}) {
    std::string line(length, 'a');
    if (length > 2) line[length / 2] = '\r';
    lines.push_back(line);
  }
  lines.push_back("end");
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  write_raw(dir / "events_k.jsonl", text);
  std::vector<std::string> forward, backward;
  EXPECT_TRUE(for_each_event_file_line(dir / "events_k.jsonl", [&](std::string_view l) { forward.emplace_back(l); }));
  // Lines arrive last first, so each goes in at the front to restore the file's order for the
  // comparison.
  EXPECT_TRUE(for_each_event_file_line_backwards(dir / "events_k.jsonl", [&](std::string_view l) {
    backward.insert(backward.begin(), std::string(l));
    return true;
  }));
  EXPECT_EQ(forward, lines);
  EXPECT_EQ(backward, lines);
  // Bytes that are not UTF-8 anywhere in a long ASCII run are found.
  for (const std::string& bad : {std::string(70'000, 'a') + "\xC3", std::string(13, 'a') + "\xFF" + std::string(9, 'a')}) {
    // The first bad line breaks off inside a sequence after 70,000 ASCII bytes, the second has one
    // invalid byte between ASCII runs. The readers throw std::system_error; load_events turns this
    // into a CommandError of kind IoError.
    write_raw(dir / "events_k.jsonl", "ok\n" + bad + "\n");
    EXPECT_THROW(for_each_event_file_line(dir / "events_k.jsonl", [](std::string_view) {}), std::system_error);
  }
}

TEST(EventLoad, TypeFilterFindsTheWordAmongNearMisses) {
  LoadFixture f;
  // The word after partial copies of itself, at a line's end, in other
  // letter cases: none of these may be passed over unparsed.
  f.file("events_k.jsonl", {make_event("VoLuMe", "a", 1, "volumvolumvolume"), make_event("image", "b", 2, "volum"),
                            make_event("volume", "c", 3), make_event("network", "d", 4, "VOLUME")});
  write_raw(f.dir / "events_k_1700000000000.jsonl", "{\"time\":0,\"Action\":\"e\",\"Type\":\"VOLUME\"}");
  // Events b and d must go although their lines contain "volum" or "VOLUME" outside the type. The
  // order c, a, e follows the times 3, 1, 0 across both files.
  EXPECT_EQ(actions_of(f.load({.event_type = "volume"}).events), (std::vector<std::string>{"c", "a", "e"}));
}

TEST(EventLoad, OptionsReadTheirJsonForms) {
  // The unknown member "hosts" is ignored. A null below leaves its option unset, and the array
  // form fills the six fields in their declared order, so "a" lands in action.
  auto options = json::read_text<LoadEventsOptions>(R"({"limit":2,"since":-5,"eventType":"x","hosts":[1]})");
  EXPECT_EQ(options.limit, 2u);
  EXPECT_EQ(options.since, -5);
  EXPECT_TRUE(options.filtered());
  EXPECT_FALSE(json::read_text<LoadEventsOptions>(R"({"limit":2,"offset":null})").filtered());
  EXPECT_EQ(json::read_text<LoadEventsOptions>(R"([1,2,3,4,"t","a"])").action, "a");
  // Rejected are a negative number for an unsigned field, fractions (5.0 too, although its value
  // is whole), a repeated member, an array that is too short and a bare string.
  for (const char* bad : {R"({"limit":-1})", R"({"since":1.5})", R"({"since":5.0})", R"({"limit":1,"limit":2})",
                          R"([1,2])", R"("x")"}) {
    EXPECT_THROW(json::read_text<LoadEventsOptions>(bad), json::Error) << bad;
  }
}

}  // namespace
}  // namespace tidewharf::gui::services
