#include "gui/plugins/sql.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/db/gui_database.hpp"
#include "gui/plugins/plugin_test_support.hpp"

namespace tidewharf::gui::plugins {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const ScopeLists kNoScope{};

TEST(SqlPlugin, MigratesAFreshDatabaseAndBindsEveryValue) {
  PluginHome home;
  EXPECT_EQ(home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope), "sqlite:tidewharf.db");
  const ordered_json recorded =
      home.call("sql", "select",
                {{"db", "sqlite:tidewharf.db"},
                 {"query", "SELECT version, success FROM _sql_plugin_migrations ORDER BY version"}},
                kNoScope);
  const auto list = core::db::gui_migrations();
  ASSERT_EQ(recorded.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(recorded[i]["version"], list[i].version);
    EXPECT_EQ(recorded[i]["success"], 1);
  }

  const std::string hostile = "x'); DROP TABLE registries; --";
  const ordered_json done = home.call(
      "sql", "execute",
      {{"db", "sqlite:tidewharf.db"},
       {"query", "INSERT INTO registries (id, name, type, url) VALUES ($1, $2, $3, $4)"},
       {"values", {"r1", hostile, "custom", "https://registry.test"}}},
      kNoScope);
  EXPECT_EQ(done[0], 1);
  const ordered_json rows = home.call(
      "sql", "select",
      {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT name, url FROM registries WHERE id = ?"}, {"values", {"r1"}}},
      kNoScope);
  EXPECT_EQ(rows.dump(), ordered_json::array({{{"name", hostile}, {"url", "https://registry.test"}}}).dump());

  EXPECT_EQ(home.call("sql", "close", {{"db", "sqlite:tidewharf.db"}}, kNoScope), true);
  EXPECT_EQ(home.refusal("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT 1"}}, kNoScope),
            "database sqlite:tidewharf.db not loaded");
  // A second load finds every migration applied and runs none again.
  home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope);
  EXPECT_EQ(home.call("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT count(*) AS n FROM registries"}},
                      kNoScope)[0]["n"],
            1);
}

TEST(SqlPlugin, RefusesOtherDatabases) {
  PluginHome home;
  for (const std::string db : {"sqlite:other.db", "sqlite:../tidewharf.db", "sqlite:/tmp/tidewharf.db",
                               "sqlite:tidewharf.db?mode=memory", "postgres://127.0.0.1/tidewharf"}) {
    EXPECT_EQ(home.refusal("sql", "load", {{"db", db}}, kNoScope), "only sqlite:tidewharf.db can be loaded, not " + db);
  }
}

TEST(SqlPlugin, RefusesADatabaseWhoseRecordedMigrationsDiffer) {
  const struct {
    const char* name;
    const char* change;
  } cases[] = {
      {"altered entry", "UPDATE _sql_plugin_migrations SET checksum = zeroblob(48) WHERE version = 5"},
      {"unknown entry",
       "INSERT INTO _sql_plugin_migrations (version, description, success, checksum, execution_time) "
       "VALUES (99, 'from elsewhere', 1, zeroblob(48), 0)"},
  };
  for (const auto& c : cases) {
    PluginHome home;
    home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope);
    home.call("sql", "close", json::object(), kNoScope);
    {
      SQLite::Database db((home.data_dir() / "tidewharf.db").string(), SQLite::OPEN_READWRITE);
      db.exec(c.change);
    }
    EXPECT_NE(home.refusal("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope), "") << c.name;
    EXPECT_EQ(home.refusal("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT 1"}}, kNoScope),
              "database sqlite:tidewharf.db not loaded")
        << c.name;
  }
}

}  // namespace
}  // namespace tidewharf::gui::plugins
