/*
 * Checks the watch store against a real SQLite file that is migrated afresh for each test. The
 * store functions run on the fixture's connection, and raw SQL on the same connection reads what
 * they wrote or plants values for the row readers to meet. Failures are turned into their message
 * text, so the tests pin the wording as well as the fact of failing.
 */
#include "core/image_upgrade/repository.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

class WatchStore : public ::testing::Test {
 protected:
  // The comma expression runs the migrations before the connection is opened. `dir_` is declared
  // ahead of `db_` because members are built in declaration order, and the reverse order of
  // destruction closes the database before the directory object goes.
  WatchStore() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}

  // The column name is joined into the SQL because a bound parameter can only stand for a value. A
  // failed ASSERT_EQ returns from this helper alone, so the calling test is marked failed but runs
  // on.
  void set_column(const std::string& watch_id, const std::string& column, const std::string& value) {
    SQLite::Statement q(db_, "UPDATE image_upgrade_watches SET " + column + " = ?1 WHERE id = ?2");
    q.bind(1, value);
    q.bind(2, watch_id);
    ASSERT_EQ(q.exec(), 1);
  }
  std::string column_of(const std::string& watch_id, const std::string& column) {
    SQLite::Statement q(db_, "SELECT " + column + " FROM image_upgrade_watches WHERE id = ?1");
    q.bind(1, watch_id);
    EXPECT_TRUE(q.executeStep());
    return q.getColumn(0).isNull() ? "NULL" : q.getColumn(0).getString();
  }

  testing::TempDir dir_{"tw-watches"};
  SQLite::Database db_;
};

// Only ImageUpgradeError is caught; another exception type passes through and fails the test.
std::string watch_store_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const ImageUpgradeError& e) {
    return e.what();
  }
  return "no error";
}

const UtcTime kCheckTime = UtcTime(std::chrono::seconds(1'766'000'000)) + std::chrono::milliseconds(250);

TEST_F(WatchStore, AddIsAnUpsertThatKeepsTheWatchAndBulkAddCounts) {
  const auto first = add_subscription(db_, "h1", "nginx:latest");
  EXPECT_EQ(first.id.size(), 36u);
  // A UUID in text form has 36 characters, and index 14, after 8 + 1 + 4 + 1 characters, holds its
  // version digit.
  EXPECT_EQ(first.id[14], '4');
  EXPECT_TRUE(first.enabled);
  EXPECT_EQ(first.last_status, ImageUpgradeStatus::Unknown);
  EXPECT_TRUE(first.last_affected_containers.empty());

  update_subscription_last_check(db_, first.id, {.status = ImageUpgradeStatus::UpToDate, .remote_digest = "sha256:a"},
                                 kCheckTime);
  // Switched off by hand so that the second add can show it turns the watch on again while leaving
  // the id and the last check alone.
  set_column(first.id, "enabled", "0");
  const auto again = add_subscription(db_, "h1", "nginx:latest");
  EXPECT_EQ(again.id, first.id);
  EXPECT_TRUE(again.enabled);
  EXPECT_EQ(again.last_status, ImageUpgradeStatus::UpToDate);
  EXPECT_EQ(again.last_remote_digest, "sha256:a");

  // The first redis and NGINX:latest are new; the repeated redis and the nginx:latest added above
  // count as existing, which gives 2 and 2.
  const auto counts = bulk_add_subscriptions(db_, "h1", {"redis", "redis", "NGINX:latest", "nginx:latest"});
  EXPECT_EQ(counts.created, 2u);
  EXPECT_EQ(counts.existing, 2u);
  EXPECT_EQ(bulk_add_subscriptions(db_, "h1", {}).created, 0u);
  EXPECT_EQ(list_subscriptions(db_, "h1").size(), 3u) << "letter case makes another watch";
  add_subscription(db_, "h2", "redis");
  EXPECT_EQ(list_subscriptions(db_, std::nullopt).size(), 4u);
  EXPECT_FALSE(get_subscription(db_, "h2", "nginx:latest"));
}

TEST_F(WatchStore, LastCheckColumnsAreReplacedWholeAndReadBack) {
  const auto w = add_subscription(db_, "h1", "app");
  const CheckOutcome outcome{.status = ImageUpgradeStatus::Error,
                             .error_message = "rate limited",
                             .affected_containers = {{"c1", "web", std::nullopt}, {"c2", "db", "app@sha256:1"}},
                             .retry_after_seconds = 120};
  update_subscription_last_check(db_, w.id, outcome, kCheckTime);
  EXPECT_EQ(column_of(w.id, "last_checked_at"), "2025-12-17T19:33:20.250+00:00");
  EXPECT_EQ(column_of(w.id, "retry_after_until"), "2025-12-17T19:35:20.250+00:00");
  // A missing digest is written as an explicit null, and the keys follow the order of the
  // ContainerBrief record.
  EXPECT_EQ(column_of(w.id, "last_affected_containers_json"),
            R"([{"id":"c1","name":"web","local_digest":null},{"id":"c2","name":"db","local_digest":"app@sha256:1"}])");
  EXPECT_EQ(column_of(w.id, "last_excluded_by_watchtower_json"), "[]");
  auto read = *get_subscription(db_, "h1", "app");
  EXPECT_EQ(read.last_status, ImageUpgradeStatus::Error);
  EXPECT_EQ(read.last_checked_at, kCheckTime);
  EXPECT_EQ(read.last_affected_containers, outcome.affected_containers);

  // The next check clears what it does not carry.
  update_subscription_last_check(db_, w.id, {.status = ImageUpgradeStatus::Orphaned}, kCheckTime);
  EXPECT_EQ(column_of(w.id, "retry_after_until"), "NULL");
  EXPECT_EQ(column_of(w.id, "last_error_message"), "NULL");

  // Overflowing retry times fail before anything is written.
  const auto too_far = std::uint64_t{1} << 63;
  // 2^63 is one more than a signed 64-bit integer can hold. The outcome carries the status Error,
  // so finding orphaned still in the row afterwards shows that the status was not written.
  EXPECT_EQ(watch_store_error([&] {
              update_subscription_last_check(db_, w.id, {.status = ImageUpgradeStatus::Error, .retry_after_seconds = too_far},
                                             kCheckTime);
            }),
            "retry_after_seconds overflow: 9223372036854775808");
  EXPECT_EQ(column_of(w.id, "last_status"), "orphaned");

  struct Case {
    std::function<void()> call;
    std::string error;
  } missing[] = {
      {[&] { update_subscription_last_check(db_, "nope", {}, kCheckTime); },
       "database: update_subscription_last_check affected 0 rows"},
      {[&] { clear_last_notified(db_, "nope"); }, "database: clear_last_notified affected 0 rows"},
      {[&] { list_recent_checks(db_, w.id, too_far); }, "list_recent_checks limit too large: 9223372036854775808"},
  };
  for (const auto& c : missing) EXPECT_EQ(watch_store_error(c.call), c.error);
  // Deleting an unknown id is accepted quietly, unlike the updates above, which insist on a
  // changed row.
  EXPECT_NO_THROW(delete_subscription(db_, "nope"));
}

TEST_F(WatchStore, RowReadersTakeBothTimeFormsAndNameWhatFails) {
  const auto w = add_subscription(db_, "h1", "app");
  // The offset is taken off on reading: 03:04:05+02:00 is 01:04:05 UTC.
  set_column(w.id, "last_notified_at", "2025-01-02T03:04:05+02:00");
  // The unknown key is ignored, and the absent local_digest reads as empty.
  set_column(w.id, "last_affected_containers_json", R"([{"id":"c","name":"n","extra":1}])");
  const auto read = *get_subscription(db_, "h1", "app");
  EXPECT_EQ(read.last_notified_at, UtcTime(std::chrono::sys_days{std::chrono::year{2025} / 1 / 2} + std::chrono::hours(1) +
                                          std::chrono::minutes(4) + std::chrono::seconds(5)));
  EXPECT_FALSE(read.last_affected_containers[0].local_digest);

  // The index numbers match the zero-based positions of these fields in ImageUpgradeWatch: id is
  // 0, last_status 4 and last_affected_containers 8.
  struct Case {
    std::string column;
    std::string value;
    std::string error_part;
  } cases[] = {
      {"last_status", "UNKNOWN", "index: 4, invalid last_status 'UNKNOWN': invalid image upgrade status: UNKNOWN"},
      {"last_checked_at", "yesterday", "index: 5, invalid datetime 'yesterday': "},
      {"last_affected_containers_json", R"([{"id":"c"}])", "index: 8, invalid container brief json: "},
  };
  for (const auto& c : cases) {
    const auto fresh = add_subscription(db_, "case", c.column);
    set_column(fresh.id, c.column, c.value);
    const auto error = watch_store_error([&] { get_subscription(db_, "case", c.column); });
    EXPECT_TRUE(error.starts_with("database: get subscription by host/image: ")) << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    // One unreadable row fails the whole listing instead of being left out.
    const auto listed = watch_store_error([&] { list_subscriptions(db_, "case"); });
    EXPECT_TRUE(listed.starts_with("database: collect list subscriptions: ")) << listed;
    // Left in place, the bad row would stay under the same host and could be what makes the next
    // case's listing fail.
    delete_subscription(db_, fresh.id);
  }
}

TEST_F(WatchStore, HistoryNewestFirstGoesWithItsWatch) {
  const auto w = add_subscription(db_, "h1", "app");
  for (int i = 0; i < 3; ++i) {
    // Run 0 is the notified one and run 2 the manual one, so results can be traced to single rows:
    // a limit of 2 must give runs 2 and 1, and the last of all three must be run 0.
    insert_check_history(db_, w.id, i == 2 ? CheckTrigger::Manual : CheckTrigger::Scheduled,
                         {.status = ImageUpgradeStatus::UpToDate, .remote_digest = "sha256:" + std::to_string(i)},
                         kCheckTime + std::chrono::seconds(i), i == 0);
  }
  const auto recent = list_recent_checks(db_, w.id, 2);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].remote_digest, "sha256:2");
  EXPECT_EQ(recent[0].trigger, CheckTrigger::Manual);
  EXPECT_EQ(recent[1].checked_at, kCheckTime + std::chrono::seconds(1));
  EXPECT_TRUE(list_recent_checks(db_, w.id, 0).empty());
  EXPECT_TRUE(list_recent_checks(db_, w.id, 10).back().notified);

  // The column accepts 2, so the reader itself has to refuse a flag other than 0 or 1.
  db_.exec("UPDATE image_upgrade_checks SET notified = 2");
  const auto error = watch_store_error([&] { list_recent_checks(db_, w.id, 10); });
  EXPECT_NE(error.find("collect list_recent_checks: "), std::string::npos) << error;
  EXPECT_NE(error.find("invalid notified '2', expected 0 or 1"), std::string::npos) << error;

  delete_subscription(db_, w.id);
  EXPECT_EQ(db_.execAndGet("SELECT count(*) FROM image_upgrade_checks").getInt(), 0);
}

TEST_F(WatchStore, DefaultChannelsAndAMissingSettingsRow) {
  EXPECT_TRUE(get_settings(db_).default_channels.empty());
  save_default_channels(db_, {"b", "a", "b"});
  EXPECT_EQ(load_default_channels(db_), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(db_.execAndGet("SELECT value_json FROM image_upgrade_settings").getString(), R"(["b","a","b"])");
  // The migrated database comes with a settings row and saving only updates it, so once the row is
  // gone both loading and saving fail rather than create it anew.
  db_.exec("DELETE FROM image_upgrade_settings");
  EXPECT_EQ(watch_store_error([&] { load_default_channels(db_); }), "database: load_default_channels: Query returned no rows");
  EXPECT_EQ(watch_store_error([&] { save_default_channels(db_, {}); }), "database: save_default_channels affected 0 rows");
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
