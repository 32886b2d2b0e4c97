/*
 * Runs the template source commands by name against a real migrated database in a temporary
 * directory. One test follows a source from adding to deletion and checks when its synchronisation
 * state is kept or cleared; the other goes through the refusals and the protection of the built-in
 * source. Rows that the commands cannot create are written straight to the store.
 */
#include "gui/commands/apps/apps_sources.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands::sources_test {
namespace {

using nlohmann::json;

// The test framework builds a new fixture for each test, so neither test sees the other's rows.
class AppsSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The schema has to exist before a command or store() opens the database.
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }

  json ok(const std::string& name, json args = json::object()) {
    return json::parse(runtime_.resolved_text(name, std::move(args)));
  }
  // Returns the error text for the caller to search. EXPECT is used because ASSERT cannot be used
  // in a function that returns a value.
  std::string refused(const std::string& name, json args) {
    const auto answer = runtime_.call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << " " << answer.text;
    return answer.text;
  }
  // Goes round the commands, which offer no way to set the kind "official" or the synchronisation
  // fields.
  void store(const core::apps::TemplateSource& source) {
    SQLite::Database db = state::open_gui_database(*runtime_.ctx.app);
    core::apps::upsert_template_source(db, source);
  }

  // Declared before runtime_, so it is destroyed after it and the directory outlives the runtime
  // that uses it.
  testing::TempDir dir_{"tw-apps-sources"};
  testing::CommandRuntime runtime_;
};

TEST_F(AppsSources, AddListUpdateDelete) {
  EXPECT_EQ(ok("list_template_sources"), json::array());
  const json added = ok("add_template_source", {{"name", " B "}, {"url", ""}, {"format", "casaos"}});
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(added["id"].get<std::string>().size(), 36u);
  // The random id is copied into the expected text, and all other fields are fixed. Parsing and
  // dumping both sides sorts the keys, so this checks the set of fields and their values but not
  // the order they were sent in.
  EXPECT_EQ(added.dump(), json::parse(R"({"id":)" + added["id"].dump() +
                                      R"(,"name":" B ","kind":"external","url":"","format":"casaos","enabled":true,)"
                                      R"("etag":null,"lastModified":null,"lastSyncedAt":null,"lastSuccessAt":null,)"
                                      R"("syncError":null})")
                              .dump());
  const std::string id = added["id"];
  ok("add_template_source", {{"name", "A"}, {"url", "https://x/a.json"}, {"format", "tidewharf"}});
  const json listed = ok("list_template_sources");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], " B ");  // byte order: a blank sorts first

  // Synchronisation status of the old address goes with a new one.
  auto synced = core::apps::TemplateSource{.id = id, .name = " B ", .kind = "external", .url = "", .format = "casaos",
                                           .etag = "e", .last_modified = "m", .last_synced_at = "t",
                                           .sync_error = "boom"};
  // The same id makes the upsert replace the added row, which now looks as if it had been
  // synchronised.
  store(synced);
  // The url is given but equals the stored empty one, so nothing moved and the etag stays while
  // enabled changes.
  const json same = ok("update_template_source", {{"id", id}, {"url", ""}, {"enabled", false}});
  EXPECT_EQ(same["etag"], "e");
  EXPECT_EQ(same["enabled"], false);
  // A new url clears the state, and a null name counts as not given, so the old name remains.
  const json moved = ok("update_template_source", {{"id", id}, {"url", "https://y/"}, {"name", nullptr}});
  EXPECT_EQ(moved["name"], " B ");
  for (const char* key : {"etag", "lastModified", "lastSyncedAt", "syncError"}) EXPECT_EQ(moved[key], nullptr) << key;
  // Shows that the answer matches what was stored; the source is still first because its name did
  // not change.
  EXPECT_EQ(ok("list_template_sources")[0], moved);

  EXPECT_EQ(ok("delete_template_source", {{"id", id}}), nullptr);
  EXPECT_EQ(ok("list_template_sources").size(), 1u);
  EXPECT_EQ(ok("list_source_templates", {{"sourceId", id}}), json::array());
  EXPECT_EQ(ok("list_source_templates"), json::array());
}

TEST_F(AppsSources, Refusals) {
  // Stored directly, as add_template_source makes external sources only.
  store({.id = "builtin", .name = "Built in", .kind = "official", .url = "https://x/", .format = "tidewharf"});
  // Asking to disable the built-in source is no error: the call succeeds and the answer still says
  // enabled.
  const json kept = ok("update_template_source", {{"id", "builtin"}, {"enabled", false}});
  EXPECT_EQ(kept["enabled"], true);
  struct Case {
    std::string command;
    json args;
    // A part of the expected error text, so the cases do not depend on its full wording.
    std::string needle;
  };
  const std::vector<Case> cases = {
      {"add_template_source", {{"name", "n"}, {"url", "u"}, {"format", "Casaos"}}, "unsupported source format: Casaos"},
      {"update_template_source", {{"id", "builtin"}, {"format", "json"}}, "unsupported source format: json"},
      {"update_template_source", {{"id", "nope"}}, "template source"},
      {"delete_template_source", {{"id", "nope"}}, "template source"},
      {"delete_template_source", {{"id", "builtin"}}, "cannot delete the official source"},
      {"add_template_source", {{"name", "n"}, {"url", "u"}}, "missing required key format"},
      {"update_template_source", {{"id", "builtin"}, {"enabled", "yes"}}, "invalid args `enabled`"},
      {"list_source_templates", {{"sourceId", 5}}, "invalid args `sourceId`"},
      {"sync_template_source", {{"channel", "channel:x"}}, "missing required key id"},
      {"sync_template_source", {{"id", "x"}}, "channel"},
  };
  for (const auto& c : cases) {
    const std::string text = refused(c.command, c.args);
    EXPECT_NE(text.find(c.needle), std::string::npos) << c.command << " " << c.args.dump() << " -> " << text;
  }
  // Still just the built-in source: the refused adds stored nothing and the refused delete removed
  // nothing.
  EXPECT_EQ(ok("list_template_sources").size(), 1u);
}

}  // namespace
}  // namespace tidewharf::gui::commands::sources_test
