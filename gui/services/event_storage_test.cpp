/*
 * Runs the store against a real temporary folder and checks the files it leaves behind. The tests
 * follow a line through its stages: waiting in memory, batched by count or flush, appended,
 * rotated by size and pruned by number. Small limits in the settings bring on rotation and full
 * buffers after a few short lines. Others check that keys with similar names do not touch each
 * other's files, that one failed write does not hold back the rest, and that shutdown leaves
 * nothing pending.
 */
#include "gui/services/event_storage.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "gui/services/event_files.hpp"
#include "gui/services/event_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::services {
namespace {

namespace fs = std::filesystem;
using core::error::CommandError;
using test_support::event_line;
using test_support::file_names;
using test_support::make_event;
using testing::run_async;

// The store sits in a shared_ptr because the flush task calls shared_from_this. Its folder is a
// subfolder that does not exist until ensure_folder creates it, so file_names sees only what the
// store wrote.
struct StorageFixture {
  testing::TempDir dir{"tw-events"};
  fs::path folder = dir.path() / "events";
  std::shared_ptr<EventStorage> storage;

  explicit StorageFixture(EventStorageSettings settings = {}) : storage(std::make_shared<EventStorage>(settings)) {
    run_async(storage->ensure_folder(folder));
  }
  std::string read(const std::string& name) const { return testing::read_file(folder / name); }
  void write(const std::string& key, std::vector<std::string> lines) {
    run_async(storage->write_batch(key, std::move(lines)));
  }
};

// Counts line feeds, so a last line without one would not be counted.
std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(EventStorage, FiftiethEventWritesTheBatchInOrder) {
  StorageFixture f;
  const std::string key = "10.0.0.5:2375";
  // One short of the default buffer size of 50, so nothing may reach the folder yet.
  for (int i = 0; i < 49; ++i) run_async(f.storage->store_event(key, make_event("container", "a" + std::to_string(i), i)));
  EXPECT_TRUE(file_names(f.folder).empty());
  run_async(f.storage->store_event(key, make_event("container", "a49", 49)));
  ASSERT_EQ(file_names(f.folder), std::vector<std::string>{"events_10_0_0_5_2375.jsonl"});
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += event_line(make_event("container", "a" + std::to_string(i), i)) + "\n";
  EXPECT_EQ(f.read("events_10_0_0_5_2375.jsonl"), expected);
  // The 51st starts the next batch; flush_host writes it.
  run_async(f.storage->store_event(key, make_event("container", "a50", 50)));
  EXPECT_EQ(line_count(f.read("events_10_0_0_5_2375.jsonl")), 50u);
  run_async(f.storage->flush_host(key));
  EXPECT_EQ(line_count(f.read("events_10_0_0_5_2375.jsonl")), 51u);
}

TEST(EventStorage, NothingPendingTouchesNoFileAndUnsetFolderRefusesBatches) {
  auto storage = std::make_shared<EventStorage>();
  run_async(storage->flush_host("never"));
  // No folder is set at this point: the empty batch returns before that is checked, while the
  // batch with one line below must throw.
  run_async(storage->write_batch("k", {}));
  try {
    run_async(storage->write_batch("k", {"{}"}));
    FAIL() << "wrote without a folder";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::Other);
    EXPECT_EQ(e.message(), "Event storage not initialized");
  }
  // The first folder stays.
  testing::TempDir dir;
  EXPECT_EQ(run_async(storage->ensure_folder(dir / "one")), dir / "one");
  // Answers the first folder and does not create the second.
  EXPECT_EQ(run_async(storage->ensure_folder(dir / "two")), dir / "one");
  EXPECT_TRUE(fs::is_directory(dir / "one"));
  EXPECT_FALSE(fs::exists(dir / "two"));
}

TEST(EventStorage, RotatesOnlyWhenTheWriteWouldPassTheLimitByAByte) {
  // Lines of 9 bytes plus their line feed.
  StorageFixture f({.max_file_size = 30});
  f.write("k", {"aaaaaaaaa", "bbbbbbbbb"});  // 20 bytes
  f.write("k", {"ccccccccc"});               // exactly 30: no rotation
  EXPECT_EQ(file_names(f.folder), std::vector<std::string>{"events_k.jsonl"});
  // The check adds the whole batch to the current size: 30 bytes plus "d" and its line feed. The
  // limit itself may be reached, only passing it rotates.
  f.write("k", {"d"});  // 32 > 30: the full file moves aside first
  std::vector<std::string> names = file_names(f.folder);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(f.read("events_k.jsonl"), "d\n");
  // The rotated name comes second because '.' sorts before '_' in "events_k.jsonl" and
  // "events_k_".
  EXPECT_EQ(event_file_kind(names[1], "k"), EventFileKind::Rotated) << names[1];
  EXPECT_EQ(f.read(names[1]), "aaaaaaaaa\nbbbbbbbbb\nccccccccc\n");
  // A batch larger than the limit into an empty current file is written whole.
  StorageFixture g({.max_file_size = 4});
  // 11 bytes against a limit of 4. With no current file there is nothing to move aside, and a
  // batch is not split.
  g.write("k", {"0123456789"});
  EXPECT_EQ(file_names(g.folder), std::vector<std::string>{"events_k.jsonl"});
}

TEST(EventStorage, TwentyFirstRotationRemovesTheOldest) {
  StorageFixture f({.max_file_size = 1, .max_rotated_files = 20});
  // With a limit of 1 byte every write after the first rotates. The 22 writes make 21 rotations,
  // which set aside line0 to line20; keeping 20 of them drops line0. The rotations follow each
  // other quickly, yet their names must stay distinct and in order.
  for (int i = 0; i <= 21; ++i) f.write("k", {"line" + std::to_string(i)});
  std::vector<fs::path> files = list_connection_event_files(f.folder, "k");
  ASSERT_EQ(files.size(), 21u);  // 20 rotated and the current file
  EXPECT_EQ(testing::read_file(files.front()), "line1\n");
  EXPECT_EQ(testing::read_file(files[19]), "line20\n");
  EXPECT_EQ(testing::read_file(files.back()), "line21\n");
}

// Different keys can map to one stem, and one stem can be the beginning of another. The first half
// checks that sharing a file does not mean sharing a buffer, the second that rotation and pruning
// stop at the stem's own files.
TEST(EventStorage, KeysShareFilesByStemButNeverAnotherStemsFiles) {
  StorageFixture shared({.buffer_size = 2});
  // a:b and a/b: one file, two pending lists (a shared list would be full).
  run_async(shared.storage->store_event("a:b", make_event("container", "x", 1)));
  run_async(shared.storage->store_event("a/b", make_event("container", "y", 2)));
  EXPECT_TRUE(file_names(shared.folder).empty());
  run_async(shared.storage->flush_all());
  EXPECT_EQ(line_count(shared.read("events_a_b.jsonl")), 2u);

  // a_b rotates and prunes everything it counts as its own.
  StorageFixture f({.max_file_size = 1, .max_rotated_files = 0});
  f.write("a_bc", {"bc"});
  f.write("a:b:c", {"abc"});
  test_support::write_raw(f.folder / "events_a_b_c_1700000000000.jsonl", "old\n");
  f.write("a_b", {"first"});
  // Rotates "first" aside, and with no rotated files allowed it is deleted at once. The files of
  // a_b_c also begin with "events_a_b_", but what follows is not digits alone, so they must
  // survive.
  f.write("a_b", {"again"});
  EXPECT_EQ(file_names(f.folder), (std::vector<std::string>{"events_a_b.jsonl", "events_a_b_c.jsonl",
                                                            "events_a_b_c_1700000000000.jsonl", "events_a_bc.jsonl"}));
  EXPECT_EQ(f.read("events_a_b.jsonl"), "again\n");
  EXPECT_EQ(list_connection_event_files(f.folder, "a_b"), std::vector<fs::path>{f.folder / "events_a_b.jsonl"});
  // A folder named like a rotated file is not listed.
  fs::create_directory(f.folder / "events_a_b_1700000009000.jsonl");
  EXPECT_EQ(list_connection_event_files(f.folder, "a_b").size(), 1u);
}

TEST(EventStorage, StemsAndNameTest) {
  struct Case {
    std::string key, stem;
  } cases[] = {{"127.0.0.1:2375", "127_0_0_1_2375"},
               {":wsl2:2375", "_wsl2_2375"},
               {"npipe:////./pipe/docker_engine", "npipe_______pipe_docker_engine"},
               {"h\xC3\xA9-1", "h_-1"}};
  // Letters, digits and '-' stay and other characters become '_', one for one: the seven signs in
  // ":////./" give seven underscores. The two bytes of the accented letter count as one character.
  for (const Case& c : cases) EXPECT_EQ(event_file_stem(c.key), c.stem) << c.key;
  struct Name {
    std::string name;
    EventFileKind kind;
  } names[] = {{"events_a.jsonl", EventFileKind::Current},
               {"events_a_1700000000000.jsonl", EventFileKind::Rotated},
               {"events_a_.jsonl", EventFileKind::None},
               {"events_a_b.jsonl", EventFileKind::None},
               {"events_ab.jsonl", EventFileKind::None},
               {"events_a_12x.jsonl", EventFileKind::None},
               {"events_a.json", EventFileKind::None},
               {"events_a.jsonl.bak", EventFileKind::None}};
  // A rotated name needs the stem, an underscore and nothing but digits before ".jsonl". An empty
  // run of digits, "12x" or another ending is no file of this stem.
  for (const Name& n : names) EXPECT_EQ(event_file_kind(n.name, "a"), n.kind) << n.name;
}

TEST(EventStorage, StatisticsCacheGrowsWithEachWrite) {
  StorageFixture f;
  f.write("k", {"one"});
  // A write does not create a cache entry; only cache_stats does.
  EXPECT_FALSE(run_async(f.storage->cached_stats("k")));
  run_async(f.storage->cache_stats("k", EventFileInfo{4, 1, "p"}));
  f.write("k", {"two", "three"});
  auto info = run_async(f.storage->cached_stats("k"));
  ASSERT_TRUE(info);
  // The cached 4 bytes grow by "two" and "three" with their line feeds: 4 + 4 + 6 = 14. The count
  // goes from 1 to 3.
  EXPECT_EQ(info->file_size, 14u);
  EXPECT_EQ(info->event_count, 3u);
  run_async(f.storage->forget("k"));
  EXPECT_FALSE(run_async(f.storage->cached_stats("k")));
}

TEST(EventStorage, FlushAllWritesEveryBatchAndAnswersTheFailure) {
  StorageFixture f({.buffer_size = 10});
  // A folder where "bad"'s current file belongs makes its write fail.
  fs::create_directory(f.folder / "events_bad.jsonl");
  run_async(f.storage->store_event("bad", make_event("container", "x", 1)));
  run_async(f.storage->store_event("good", make_event("container", "y", 2)));
  run_async(f.storage->store_event("zed", make_event("container", "z", 3)));
  try {
    run_async(f.storage->flush_all());
    FAIL() << "the failed batch was not reported";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind(), CommandError::Kind::IoError);
  }
  EXPECT_EQ(line_count(f.read("events_good.jsonl")), 1u);
  EXPECT_EQ(line_count(f.read("events_zed.jsonl")), 1u);
}

TEST(EventStorage, FlushTaskWritesPendingLinesAndShutdownFlushesTheRest) {
  StorageFixture f({.flush_interval = std::chrono::milliseconds(20)});
  auto body = [&]() -> boost::asio::awaitable<void> {
    f.storage->start_flush_task(co_await boost::asio::this_coro::executor);
    f.storage->start_flush_task(co_await boost::asio::this_coro::executor);  // once per store
    co_await f.storage->store_event("k", make_event("container", "start", 1));
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    // Waits at most 500 times 10 ms, about 5 seconds, for the task's 20 ms interval to write the
    // file. The awaited timer also lets the task run on the same executor.
    for (int i = 0; i < 500 && !fs::exists(f.folder / "events_k.jsonl"); ++i) {
      timer.expires_after(std::chrono::milliseconds(10));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    EXPECT_TRUE(fs::exists(f.folder / "events_k.jsonl"));
    co_await f.storage->store_event("k", make_event("container", "die", 2));
    // The second event may go out with a periodic flush or with the last one; either way it must
    // be in the file once shutdown returns, which makes two lines.
    co_await f.storage->shutdown();
    co_await f.storage->shutdown();  // nothing left to stop
  };
  testing::run_async(body());
  EXPECT_EQ(line_count(f.read("events_k.jsonl")), 2u);
}

}  // namespace
}  // namespace tidewharf::gui::services
