/*
 * Runs the database steps one at a time against a fixture database and worker, without the cycle
 * around them. The first two tests call the recording steps and compare the history rows and watch
 * columns, also after a step that fails halfway. The last one blocks the worker to show that a
 * cancelled read returns while its job is still queued, then stops the worker for good, so nothing
 * that needs the database can follow it.
 */
#include "core/image_upgrade/db_steps.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/image_upgrade/runner_test_support.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

using test_support::run_error_text;
using testing::run_async;
namespace asio = boost::asio;

// The half second shows how times are written: it comes back as "10:00:00.500", while the notice
// time below, with no fraction, comes back without one.
const UtcTime kRunTime = db::parse_timestamp_column("2026-03-01T10:00:00.5+00:00");
const UtcTime kNoticeTime = db::parse_timestamp_column("2026-03-01T10:00:07+00:00");

class UpgradeDbSteps : public test_support::RunnerDb {};

// The watches are added out of order, and the disabled one is the oldest, so it would come first
// if it were not filtered out.
TEST_F(UpgradeDbSteps, EnabledWatchesOldestFirstAndTheRecordingSteps) {
  const auto later = add_watch("h", "b", 2);
  const auto earlier = add_watch("h", "a", 1);
  const auto off = add_watch("h", "c", 0);
  sql("UPDATE image_upgrade_watches SET enabled = 0 WHERE id = '" + off + "'");
  const auto watches = run_async(load_watches_on_db({}, pool_));
  ASSERT_EQ(watches.size(), 2u);
  EXPECT_EQ(watches[0].id, earlier);
  EXPECT_EQ(watches[1].id, later);

  // Up to date clears the notice cursor; any other status leaves it.
  sql("UPDATE image_upgrade_watches SET last_notified_digest = 'sha256:old', last_notified_at = "
      "'2026-01-02T00:00:00+00:00'");
  run_async(record_check_result_on_db(pool_, later, {.status = ImageUpgradeStatus::Error, .error_message = "x"},
                                      kRunTime));
  EXPECT_EQ(watch_column(later, "last_notified_digest"), "sha256:old");
  run_async(record_check_result_on_db(
      pool_, earlier, {.status = ImageUpgradeStatus::UpToDate, .remote_digest = "sha256:new"}, kRunTime));
  EXPECT_EQ(watch_column(earlier, "last_notified_digest"), std::nullopt);
  EXPECT_EQ(watch_column(earlier, "last_notified_at"), std::nullopt);
  EXPECT_EQ(watch_column(earlier, "last_status"), "up_to_date");

  const auto before = watch_column(later, "updated_at");
  run_async(record_skipped_check_on_db(pool_, later, kRunTime));
  const auto rows = history();
  // Row 0 is the error of the later watch, row 1 the up-to-date result of the earlier one, row 2
  // the skipped check.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].watch_id, later);
  EXPECT_EQ(rows[2].status, "error");
  EXPECT_EQ(rows[2].error_message, "skipped: retry_after window active");
  EXPECT_EQ(rows[2].trigger, "scheduled");
  EXPECT_EQ(rows[2].notified, 0);
  EXPECT_EQ(rows[2].checked_at, "2026-03-01T10:00:00.500+00:00");
  EXPECT_EQ(watch_column(later, "last_status"), "error") << "a skipped check leaves the watch";
  EXPECT_EQ(watch_column(later, "updated_at"), before);

  // A watch update that fails leaves the history row written before it.
  const CheckOutcome overflowing{.status = ImageUpgradeStatus::Error,
                                 .error_message = "rate limited",
                                 .retry_after_seconds = UINT64_MAX};
  EXPECT_EQ(run_error_text([&] { run_async(record_check_result_on_db(pool_, later, overflowing, kRunTime)); }),
            "retry_after_seconds overflow: 18446744073709551615");
  ASSERT_EQ(history().size(), 4u);
  EXPECT_EQ(history()[3].error_message, "rate limited");
  // Still the text of the first recording, so the failed update changed nothing in the watch.
  EXPECT_EQ(watch_column(later, "last_error_message"), "x");
}

TEST_F(UpgradeDbSteps, MarkNotifiedChangesOneRowPerStatementAndStopsAtTheFirstMiss) {
  const auto first = add_watch("h", "a", 1);
  const auto second = add_watch("h", "b", 2);
  const auto third = add_watch("h", "c", 3);
  for (const auto& id : {first, second}) {
    run_async(record_check_result_on_db(
        pool_, id, {.status = ImageUpgradeStatus::UpgradeAvailable, .remote_digest = "sha256:" + id}, kRunTime));
  }
  // The third watch's row is of another run.
  run_async(record_check_result_on_db(pool_, third, {.status = ImageUpgradeStatus::UpgradeAvailable}, kNoticeTime));
  // The digest carries the watch's id, so a cursor written to the wrong watch would be noticed.
  const auto item = [](const std::string& id) { return PendingImageUpdate{id, "h", "img", "sha256:" + id, {}}; };

  // Only an id found in both lists is marked: first is pending but was not delivered, and
  // "unknown" was delivered but is not pending.
  run_async(mark_notified_on_db(pool_, {item(first), item(second)}, {second, "unknown"}, kRunTime, kNoticeTime));
  auto rows = history();
  EXPECT_EQ(rows[0].notified, 0);
  EXPECT_EQ(rows[1].notified, 1);
  EXPECT_EQ(watch_column(first, "last_notified_digest"), std::nullopt);
  EXPECT_EQ(watch_column(second, "last_notified_digest"), "sha256:" + second);
  EXPECT_EQ(watch_column(second, "last_notified_at"), "2026-03-01T10:00:07+00:00");

  // The entries are handled in order. first is marked, then third has no history row at kRunTime
  // and ends the step.
  EXPECT_EQ(run_error_text([&] {
              run_async(mark_notified_on_db(pool_, {item(first), item(third)}, {first, third}, kRunTime, kNoticeTime));
            }),
            "database: mark_notified history affected 0 rows for " + third);
  rows = history();
  EXPECT_EQ(rows[0].notified, 1) << "entries before the failure keep their changes";
  EXPECT_EQ(watch_column(first, "last_notified_digest"), "sha256:" + first);
  // The history row is marked before the cursor moves, so the miss leaves the cursor untouched.
  EXPECT_EQ(watch_column(third, "last_notified_digest"), std::nullopt);

  // A watch deleted behind the run's back, its history left.
  sql("PRAGMA foreign_keys = OFF");
  sql("DELETE FROM image_upgrade_watches WHERE id = '" + second + "'");
  EXPECT_EQ(run_error_text([&] { run_async(mark_notified_on_db(pool_, {item(second)}, {second}, kRunTime, kNoticeTime)); }),
            "database: mark_notified cursor affected 0 rows for " + second);
  // The pending items drive the work, so a delivered id without an item changes nothing and is no
  // error.
  EXPECT_EQ(run_error_text([&] { run_async(mark_notified_on_db(pool_, {}, {first}, kRunTime, kNoticeTime)); }),
            "no error");
}

TEST_F(UpgradeDbSteps, ACancelledReadEndsAtOnceAndAStoppedWorkerFailsEveryStep) {
  add_watch("h", "a", 1);
  // The worker is busy until the gate opens, which it does only once the
  // read gave up waiting: its job still runs afterwards.
  std::promise<void> entered;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // This thread keeps its own copies of the pool and the gate. `entered` is only borrowed, which
  // holds because the test joins the thread before it ends.
  std::thread busy([pool = pool_, opened, &entered] {
    pool->run_blocking([opened, &entered](SQLite::Database&) {
      entered.set_value();
      opened.wait();
    });
  });
  // Without this wait the read could reach the worker first and be answered before the
  // cancellation.
  entered.get_future().wait();
  async::CancelToken cancel;
  EXPECT_EQ(run_error_text([&] {
              run_async([](async::CancelToken token, DbPool pool, std::promise<void>& open) -> asio::awaitable<void> {
                // Runs once the step below waits for the busy worker.
                const auto executor = co_await asio::this_coro::executor;
                asio::post(executor, [token] { token.cancel(); });
                // The error is kept and thrown again only after the gate is open. If it left at
                // once, the worker would stay blocked and the join below would never return.
                std::optional<ImageUpgradeError> failed;
                try {
                  auto waiting = load_watches_on_db(token, std::move(pool));
                  co_await std::move(waiting);
                } catch (const ImageUpgradeError& e) {
                  failed = e;
                }
                open.set_value();
                if (failed) throw *failed;
              }(cancel, pool_, gate));
            }),
            "cancelled");
  busy.join();

  // Nothing can restart the worker, so this part has to stay at the end of the test.
  pool_->stop();
  const std::string stopped = "database: db worker: database worker stopped";
  EXPECT_EQ(run_error_text([&] { run_async(load_watches_on_db({}, pool_)); }), stopped);
  EXPECT_EQ(run_error_text([&] { run_async(load_registry_credentials_on_db({}, pool_, "nginx")); }), stopped);
  EXPECT_EQ(run_error_text([&] { run_async(load_default_channels_on_db({}, pool_)); }), stopped);
  // No watch "w" exists; the step fails before its job could look for one.
  EXPECT_EQ(run_error_text([&] { run_async(record_check_result_on_db(pool_, "w", {}, kRunTime)); }), stopped);
  EXPECT_EQ(run_error_text([&] { run_async(record_skipped_check_on_db(pool_, "w", kRunTime)); }), stopped);
  // Empty lists still make a trip to the worker, so this step fails like the others.
  EXPECT_EQ(run_error_text([&] { run_async(mark_notified_on_db(pool_, {}, {}, kRunTime, kRunTime)); }), stopped);
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
