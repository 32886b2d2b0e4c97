// The watch commands over a real desktop database in a temporary folder.
#include "gui/commands/image/image_upgrade_watch.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;

// Each test gets a folder and a migrated database of its own. Commands run through rt_, while exec
// and column go to the same file directly, to set up rows by hand or see what the commands do not
// report.
class WatchCommands : public ::testing::Test {
 protected:
  // The migrations come first because the tables must exist before a command or helper opens the
  // file. The app handle names the same folder as its data folder, so both sides meet in one
  // tidewharf.db.
  WatchCommands() {
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    rt_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }
  json ok(const std::string& command, json args) { return json::parse(rt_.resolved_text(command, std::move(args))); }
  // A refusal is JSON too: a plain string for bad arguments, an object with "type" and "message"
  // for a failed operation. EXPECT is used since ASSERT cannot return from a function that yields
  // a value.
  json refused(const std::string& command, json args) {
    const auto got = rt_.call(command, std::move(args));
    EXPECT_FALSE(got.resolved) << command << ": " << got.text;
    return json::parse(got.text);
  }
  json add(const std::string& host, const std::string& image) {
    return ok("add_image_upgrade_watch", {{"hostId", host}, {"imageRef", image}});
  }
  void exec(const std::string& sql) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    db.exec(sql);
  }
  // Gives the first column of the first row as text, so a count comes back as "0". An empty string
  // also stands for no row.
  std::string column(const std::string& sql) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    SQLite::Statement q(db, sql);
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }

  // Declared before rt_ and therefore destroyed after it, so the folder outlives the runtime whose
  // app handle points into it.
  testing::TempDir dir_{"tw-upgrade-watch"};
  testing::CommandRuntime rt_;
};

TEST_F(WatchCommands, AnAddedPairKeepsItsIdAndHistoryWhenAddedAgain) {
  const json first = add("LOCALHOST", "redis");
  const std::string id = first["id"];
  EXPECT_EQ(id.size(), 36u);
  // A new watch starts enabled with status "unknown". What no check has filled yet is present as
  // null or an empty array, not left out.
  EXPECT_EQ(first, (json{{"id", id},
                         {"hostId", "LOCALHOST"},
                         {"imageRef", "redis"},
                         {"enabled", true},
                         {"lastStatus", "unknown"},
                         {"lastCheckedAt", nullptr},
                         {"lastRemoteDigest", nullptr},
                         {"lastErrorMessage", nullptr},
                         {"lastAffectedContainers", json::array()},
                         {"lastExcludedByWatchtower", json::array()},
                         {"lastNotifiedDigest", nullptr},
                         {"lastNotifiedAt", nullptr},
                         {"retryAfterUntil", nullptr}}));
  // Parsing into json sorts the keys, so their order can only be seen in the raw text. rfind with
  // position 0 matches at the start alone, and the missing blank after the colon shows the compact
  // form.
  EXPECT_EQ(rt_.resolved_text("add_image_upgrade_watch", {{"hostId", "h"}, {"imageRef", "x"}}).rfind("{\"id\":", 0), 0u)
      << "keys in their order, compact";

  // The row is aged by hand: disabled, already checked, and with both times set to the same old
  // value, so that the second add shows which of them it changes.
  exec("UPDATE image_upgrade_watches SET enabled = 0, created_at = '2020-01-01 00:00:00', "
       "updated_at = '2020-01-01 00:00:00', last_status = 'orphaned', last_checked_at = '2024-05-01T10:00:00.5+00:00', "
       "last_affected_containers_json = '[{\"id\":\"c1\",\"name\":\"web\",\"local_digest\":null}]' WHERE id = '" + id + "'");
  // Deleting a watch also deletes its checks, so an add that replaced the row instead of updating
  // it would lose this one.
  exec("INSERT INTO image_upgrade_checks (id, watch_id, checked_at, trigger, status, notified) VALUES "
       "('k1', '" + id + "', '2024-05-01T10:00:00.5+00:00', 'scheduled', 'orphaned', 1)");
  // The second add switches the watch on again but leaves the id and the results of the last check
  // alone.
  const json again = add("LOCALHOST", "redis");
  EXPECT_EQ(again["id"], id);
  EXPECT_EQ(again["enabled"], true);
  EXPECT_EQ(again["lastStatus"], "orphaned");
  // A fraction of a second is answered with three digits, so the stored .5 becomes .500. The
  // stored key local_digest likewise comes out as localDigest.
  EXPECT_EQ(again["lastCheckedAt"], "2024-05-01T10:00:00.500+00:00");
  EXPECT_EQ(again["lastAffectedContainers"], (json::parse(R"([{"id":"c1","name":"web","localDigest":null}])")));
  EXPECT_EQ(column("SELECT created_at FROM image_upgrade_watches WHERE id = '" + id + "'"), "2020-01-01 00:00:00");
  EXPECT_NE(column("SELECT updated_at FROM image_upgrade_watches WHERE id = '" + id + "'"), "2020-01-01 00:00:00");
  // The history is still tied to the same id. The stored 1 is answered as true, and the columns
  // the insert left out as null.
  const json checks = ok("list_image_upgrade_checks", {{"watchId", id}});
  EXPECT_EQ(checks, json::parse(R"([{"id":"k1","checkedAt":"2024-05-01T10:00:00.500+00:00","trigger":"scheduled",)"
                                R"("status":"orphaned","remoteDigest":null,"errorMessage":null,"notified":true}])"));

  const json listed = ok("list_image_upgrade_watches", {{"hostId", "LOCALHOST"}});
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], id);
}

// The engine reads "redis" as "redis:latest", but a watch is found by the exact text of host and
// reference, so the two are separate watches with separate ids.
TEST_F(WatchCommands, ReferencesAndHostsAreComparedAsTheyStand) {
  const std::string plain = add("LOCALHOST", "redis")["id"];
  const std::string latest = add("LOCALHOST", "redis:latest")["id"];
  EXPECT_NE(plain, latest);
  EXPECT_EQ(ok("is_image_upgrade_watched", {{"hostId", "LOCALHOST"}, {"imageRef", "redis:latest"}}),
            (json{{"watched", true}, {"watchId", latest}}));
  EXPECT_EQ(ok("is_image_upgrade_watched", {{"hostId", "other"}, {"imageRef", "redis"}}),
            (json{{"watched", false}, {"watchId", nullptr}}));
  // Being watched means that the row exists; a disabled watch still counts.
  exec("UPDATE image_upgrade_watches SET enabled = 0 WHERE id = '" + plain + "'");
  EXPECT_EQ(ok("is_image_upgrade_watched", {{"hostId", "LOCALHOST"}, {"imageRef", "redis"}})["watched"], true);

  // Now two watches are on LOCALHOST and one on "far". A null hostId works like a missing one and
  // gives all three, whereas an empty string is a real filter that matches no host here.
  add("far", "redis");
  EXPECT_EQ(ok("list_image_upgrade_watches", json::object()).size(), 3u);
  EXPECT_EQ(ok("list_image_upgrade_watches", {{"hostId", nullptr}}).size(), 3u);
  EXPECT_EQ(ok("list_image_upgrade_watches", {{"hostId", "far"}}).size(), 1u);
  EXPECT_TRUE(ok("list_image_upgrade_watches", {{"hostId", ""}}).empty());
}

TEST_F(WatchCommands, BulkAddCountsEachGivenReference) {
  add("h", "old");
  // Disabled first, so that the listing below can show that the bulk add enables an existing watch
  // as well.
  exec("UPDATE image_upgrade_watches SET enabled = 0");
  // The first "new" creates a row, the second finds that row, and "old" was there before: 1
  // created and 2 existing. The counts add up to the three references given, though only two rows
  // result.
  EXPECT_EQ(ok("bulk_add_image_upgrade_watches", {{"hostId", "h"}, {"imageRefs", {"new", "new", "old"}}}),
            (json{{"created", 1}, {"existing", 2}}));
  const json listed = ok("list_image_upgrade_watches", {{"hostId", "h"}});
  ASSERT_EQ(listed.size(), 2u) << listed;
  for (const auto& w : listed) EXPECT_EQ(w["enabled"], true) << w;
  EXPECT_EQ(ok("bulk_add_image_upgrade_watches", {{"hostId", "h"}, {"imageRefs", json::array()}}),
            (json{{"created", 0}, {"existing", 0}}));
  // One element that is not a string refuses the whole argument. Only the start of the message is
  // compared.
  EXPECT_EQ(refused("bulk_add_image_upgrade_watches", {{"hostId", "h"}, {"imageRefs", {"a", 1}}}).get<std::string>().rfind(
                "invalid args `imageRefs` for command `bulk_add_image_upgrade_watches`", 0),
            0u);
}

TEST_F(WatchCommands, ChecksAreListedNewestFirstWithinTheLimit) {
  const std::string id = add("h", "app")["id"];
  // 25 checks are more than the default limit of 20. The seconds run from 00 to 24 with a leading
  // zero, so text order equals time order and c24 is the newest.
  for (int i = 0; i < 25; ++i) {
    char when[64];
    std::snprintf(when, sizeof when, "2024-05-01T10:00:%02d+00:00", i);
    exec("INSERT INTO image_upgrade_checks (id, watch_id, checked_at, trigger, status, notified) VALUES ('c" +
         std::to_string(i) + "', '" + id + "', '" + when + "', 'manual', 'up_to_date', 0)");
  }
  const json standard = ok("list_image_upgrade_checks", {{"watchId", id}});
  ASSERT_EQ(standard.size(), 20u);
  EXPECT_EQ(standard[0]["id"], "c24");
  EXPECT_EQ(standard[0]["checkedAt"], "2024-05-01T10:00:24+00:00");
  // A null limit means the default of 20, a limit above the number of rows gives all 25, and 0
  // gives an empty list, not the default.
  EXPECT_EQ(ok("list_image_upgrade_checks", {{"watchId", id}, {"limit", nullptr}}).size(), 20u);
  EXPECT_EQ(ok("list_image_upgrade_checks", {{"watchId", id}, {"limit", 30}}).size(), 25u);
  EXPECT_TRUE(ok("list_image_upgrade_checks", {{"watchId", id}, {"limit", 0}}).empty());
  EXPECT_TRUE(ok("list_image_upgrade_checks", {{"watchId", "nobody"}}).empty());
  // A negative, fractional or quoted limit is refused as a bad argument, hence the plain string.
  for (const json& bad : {json(-1), json(1.5), json("3")}) {
    const json why = refused("list_image_upgrade_checks", {{"watchId", id}, {"limit", bad}});
    EXPECT_TRUE(why.is_string()) << why;
  }
  // This is 2^63, one more than a signed 64-bit integer holds. It passes as an argument and is
  // refused by the operation itself, so the answer is an error object.
  const json huge = refused("list_image_upgrade_checks", {{"watchId", id}, {"limit", 9223372036854775808ULL}});
  EXPECT_EQ(huge, (json{{"type", "Other"},
                        {"message", "list image upgrade checks: list_recent_checks limit too large: 9223372036854775808"}}));

  EXPECT_EQ(ok("delete_image_upgrade_watch", {{"id", "nobody"}}), nullptr);
  EXPECT_EQ(ok("delete_image_upgrade_watch", {{"id", id}}), nullptr);
  EXPECT_TRUE(ok("list_image_upgrade_checks", {{"watchId", id}}).empty());
  // The list above is empty for an unknown watch too, so the table itself is counted to show that
  // the checks went with their watch.
  EXPECT_EQ(column("SELECT COUNT(*) FROM image_upgrade_checks"), "0");
}

TEST_F(WatchCommands, WithoutADataFolderEveryCommandRefusesWithTheOpenFailure) {
  rt_.ctx.app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt);
  // The arguments are valid for each command, so the refusal can only come from opening the
  // database.
  const std::vector<std::pair<std::string, json>> calls = {
      {"list_image_upgrade_watches", json::object()},
      {"add_image_upgrade_watch", {{"hostId", "h"}, {"imageRef", "a"}}},
      {"delete_image_upgrade_watch", {{"id", "x"}}},
      {"bulk_add_image_upgrade_watches", {{"hostId", "h"}, {"imageRefs", {"a"}}}},
      {"is_image_upgrade_watched", {{"hostId", "h"}, {"imageRef", "a"}}},
      {"list_image_upgrade_checks", {{"watchId", "x"}}},
      {"check_image_upgrade_now", {{"id", "x"}}},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(refused(command, args), (json{{"type", "Other"}, {"message", "Failed to get app data dir: unknown path"}}))
        << command;
  }
  // Arguments are read before the database is opened, so a bad one gives its own string even
  // without a data folder. The add fails on the number given for hostId, the other two on the id
  // they miss.
  for (const char* command : {"add_image_upgrade_watch", "check_image_upgrade_now", "list_image_upgrade_checks"}) {
    EXPECT_TRUE(refused(command, {{"hostId", 5}}).is_string()) << command;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
