// The image-upgrade settings against this build's daemon, started by the
// desktop's own bootstrap on a temporary data folder.
#include "gui/commands/image/image_upgrade_settings.hpp"

#include <gtest/gtest.h>

#include <future>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/image_upgrade/repository.hpp"
#include "gui/daemon_folder_test_support.hpp"
#include "gui/state/daemon_access.hpp"
#include "testing/command_runtime.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;

// Id of the check task a fresh daemon already has. An upsert with this id rewrites that task
// instead of adding a second.
constexpr const char* kSeededTask = "image-upgrade-check-default";

// Each test gets its own data folder, database and daemon. Commands go through the same runtime as
// the front-end's, and call() hands the daemon client to the folder as soon as one is in the slot.
class UpgradeSettings : public ::testing::Test {
 protected:
  UpgradeSettings() {
    // As the desktop's start-up leaves it.
    core::db::run_db_migrations(folder_.path() / "tidewharf.db");
    rt_.ctx.app = folder_.app();
    // Only stores where the daemon is to be started from; the slot can stay empty until a command
    // needs the daemon, hence the null checks on it below.
    rt_.run(state::set_daemon_bootstrap_context(rt_.ctx.state, folder_.app(), folder_.path()));
  }
  // Covers a client that reached the slot without call(), as when a test uses rt_.call directly.
  ~UpgradeSettings() override {
    auto slot = rt_.ctx.state.daemon_client_slot;
    if (slot->value) folder_.adopt(*slot->value);
  }
  testing::CommandAnswer call(const std::string& command, json args) {
    auto got = rt_.call(command, std::move(args));
    auto slot = rt_.ctx.state.daemon_client_slot;
    if (slot->value) folder_.adopt(*slot->value);
    return got;
  }
  json ok(const std::string& command, json args) {
    const auto got = call(command, std::move(args));
    EXPECT_TRUE(got.resolved) << command << ": " << got.text;
    return json::parse(got.text);
  }
  // The parsed error is an object with a type for command failures, but a bare string for
  // arguments that could not be read.
  json refused(const std::string& command, json args) {
    const auto got = call(command, std::move(args));
    EXPECT_FALSE(got.resolved) << command << ": " << got.text;
    return json::parse(got.text);
  }
  json settings() { return ok("get_image_upgrade_settings", json::object()); }
  json update(json input) { return ok("update_image_upgrade_settings", {{"input", std::move(input)}}); }
  // The daemon's tasks of image-upgrade checks.
  std::vector<json> upgrade_tasks() {
    std::vector<json> out;
    for (auto& t : ok("list_scheduler_tasks", json::object())) {
      if (t["kind"] == "image_upgrade_check") out.push_back(t);
    }
    return out;
  }
  // The configuration is deliberately not empty, so that a test can see an interval update reset
  // it.
  void upsert(json id, const std::string& kind, json schedule, bool enabled = true) {
    ok("upsert_scheduler_task", {{"input", {{"id", std::move(id)}, {"kind", kind}, {"schedule", std::move(schedule)},
                                            {"enabled", enabled}, {"configJson", "{\"x\":1}"}}}});
  }
  // Reads the database directly, for the cases where the get command itself is refused.
  std::vector<std::string> stored_channels() {
    SQLite::Database db = core::db::connect_gui_database(folder_.path() / "tidewharf.db");
    return core::image_upgrade::load_default_channels(db);
  }

  ::tidewharf::gui::test_support::DaemonFolder folder_;
  // Declared after folder_ and so destroyed before it: the runtime goes while the folder it works
  // on still exists.
  testing::CommandRuntime rt_;
};

TEST_F(UpgradeSettings, TheIntervalIsTheDaemonsTaskAndTheChannelsAreStoredHere) {
  EXPECT_EQ(settings(), (json{{"defaultChannels", json::array()}, {"globalIntervalSeconds", 21600}}));
  // An empty input and one with explicit nulls both mean no change, and the answer is the same as
  // a plain read.
  EXPECT_EQ(update(json::object()), settings());
  EXPECT_EQ(update({{"defaultChannels", nullptr}, {"globalIntervalSeconds", nullptr}}), settings());

  // The seeded task, disabled with a configuration: rewritten, enabled.
  upsert(kSeededTask, "image_upgrade_check", {{"kind", "interval_seconds"}, {"value", 21600}}, false);
  EXPECT_EQ(update({{"globalIntervalSeconds", 3600}})["globalIntervalSeconds"], 3600);
  auto tasks = upgrade_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["id"], kSeededTask);
  EXPECT_EQ(tasks[0]["schedule"], (json{{"kind", "interval_seconds"}, {"value", 3600}}));
  // The upsert above stored false and {"x":1}; the interval update replaces both along with the
  // schedule.
  EXPECT_EQ(tasks[0]["enabled"], true);
  EXPECT_EQ(tasks[0]["configJson"], "{}");

  upsert(kSeededTask, "image_upgrade_check", {{"kind", "cron"}, {"value", "0 0 * * * *"}});
  // A cron schedule has no interval in seconds, so the default is reported.
  EXPECT_EQ(settings()["globalIntervalSeconds"], 21600);

  // A duplicate and an empty name, to show that the list is stored exactly as given.
  const json channels = {"a", "a", ""};
  for (const json& bad : {json(0), json(-5)}) {
    const json why = refused("update_image_upgrade_settings",
                             {{"input", {{"defaultChannels", channels}, {"globalIntervalSeconds", bad}}}});
    // The schedule is refused by the daemon, not by the argument reader: 0 and -5 are valid
    // integers and travel all the way there.
    EXPECT_EQ(why["type"], "DaemonDispatch") << why;
    EXPECT_EQ(why["code"], "scheduler_invalid_schedule") << why;
  }
  // The channels were saved before the daemon refused the interval, so they remain although the
  // call failed. The cron task is untouched.
  EXPECT_EQ(settings(), (json{{"defaultChannels", channels}, {"globalIntervalSeconds", 21600}}));
  EXPECT_EQ(upgrade_tasks()[0]["schedule"]["kind"], "cron");
  EXPECT_EQ(update({{"defaultChannels", json::array()}})["defaultChannels"], json::array());
  // A fraction, or a missing input, fails while the arguments are read, before anything is stored.
  EXPECT_EQ(refused("update_image_upgrade_settings", {{"input", {{"globalIntervalSeconds", 1.5}}}}).is_string(), true);
  EXPECT_EQ(refused("update_image_upgrade_settings", json::object()).is_string(), true);

  // Tasks of other kinds never count; a second one of this kind is refused.
  upsert(nullptr, "stats_aggregation", {{"kind", "interval_seconds"}, {"value", 60}});
  upsert(nullptr, "image_upgrade_check", {{"kind", "interval_seconds"}, {"value", 60}});
  const json multiple = {{"type", "Other"}, {"message", "multiple ImageUpgradeCheck scheduler tasks present"}};
  EXPECT_EQ(refused("get_image_upgrade_settings", json::object()), multiple);
  EXPECT_EQ(refused("update_image_upgrade_settings", {{"input", {{"defaultChannels", {"b"}}}}}), multiple);
  // Without an interval the update skips the task step, saves "b" and fails only when it reads the
  // settings back.
  EXPECT_EQ(stored_channels(), std::vector<std::string>{"b"});
}

TEST_F(UpgradeSettings, ConcurrentUpdatesWithoutATaskMakeOne) {
  // The seeded task turned into another kind: no task of this kind is left.
  upsert(kSeededTask, "stats_aggregation", {{"kind", "interval_seconds"}, {"value", 60}});
  ASSERT_TRUE(upgrade_tasks().empty());
  EXPECT_EQ(settings()["globalIntervalSeconds"], 21600);
  std::vector<std::future<testing::CommandAnswer>> updates;
  for (int seconds : {7200, 7300, 7400}) {
    // Uses rt_.call because the fixture's call() would also run folder_.adopt from three threads
    // at once.
    updates.push_back(std::async(std::launch::async, [this, seconds] {
      return rt_.call("update_image_upgrade_settings", {{"input", {{"globalIntervalSeconds", seconds}}}});
    }));
  }
  for (auto& u : updates) {
    const auto got = u.get();
    EXPECT_TRUE(got.resolved) << got.text;
  }
  const auto tasks = upgrade_tasks();
  // Without the lock, several updates could each find no task and each create one; with it, the
  // first creates the task and the others rewrite it by id.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["enabled"], true);
  // Which of the three values wins depends on the order of the lock, so the answer is compared
  // with the stored task and not with a fixed number.
  EXPECT_EQ(settings()["globalIntervalSeconds"], tasks[0]["schedule"]["value"]);
}

}  // namespace
}  // namespace tidewharf::gui::commands
