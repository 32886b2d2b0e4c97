/*
 * Drives the SQL plugin's load, execute, select and close commands through PluginHome, against a
 * real SQLite file in a data folder of the test's own. `call` gives a command's result and
 * `refusal` its error text, which is empty when the command went through. Each test must load the
 * database before it can query it. Where a test needs to go round the plugin, it opens the same
 * file directly with SQLiteCpp.
 */
#include "gui/plugins/sql.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/db/gui_database.hpp"
#include "core/db/pragmas.hpp"
#include "gui/plugins/plugin_test_support.hpp"

namespace tidewharf::gui::plugins {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Empty lists for each call in these tests, so that what is accepted or refused does not depend on
// configured scope entries.
const ScopeLists kNoScope{};

// Follows one database through load, insert, select, close and a second load, so later steps rely
// on the row and the migration records left by earlier ones.
TEST(SqlPlugin, MigratesAFreshDatabaseAndBindsEveryValue) {
  PluginHome home;
  EXPECT_EQ(home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope), "sqlite:tidewharf.db");
  const ordered_json recorded =
      home.call("sql", "select",
                {{"db", "sqlite:tidewharf.db"},
                 {"query", "SELECT version, success FROM _sql_plugin_migrations ORDER BY version"}},
                kNoScope);
  // The recorded rows are compared with the program's own list instead of fixed numbers, so adding
  // a migration needs no change here.
  const auto list = core::db::gui_migrations();
  ASSERT_EQ(recorded.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(recorded[i]["version"], list[i].version);
    EXPECT_EQ(recorded[i]["success"], 1);
  }

  // Spliced into the INSERT text, this value would end the string literal and run the DROP. Bound,
  // it is stored as it stands and read back unchanged below.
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
  // Comparing the text also fixes the column order to that of the SELECT: name, then url.
  EXPECT_EQ(rows.dump(), ordered_json::array({{{"name", hostile}, {"url", "https://registry.test"}}}).dump());

  EXPECT_EQ(home.call("sql", "close", {{"db", "sqlite:tidewharf.db"}}, kNoScope), true);
  // Close forgets the database, so a query fails until the next load and does not open the file by
  // itself.
  EXPECT_EQ(home.refusal("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT 1"}}, kNoScope),
            "database sqlite:tidewharf.db not loaded");
  // A second load finds every migration applied and runs none again.
  home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope);
  // The count of 1 is the row inserted before the close.
  EXPECT_EQ(home.call("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT count(*) AS n FROM registries"}},
                      kNoScope)[0]["n"],
            1);
}

TEST(SqlPlugin, RefusesOtherDatabases) {
  PluginHome home;
  // In turn: another file name, a step out of the folder, an absolute path, the right name with a
  // URI parameter added, and another database engine.
  for (const std::string db : {"sqlite:other.db", "sqlite:../tidewharf.db", "sqlite:/tmp/tidewharf.db",
                               "sqlite:tidewharf.db?mode=memory", "postgres://127.0.0.1/tidewharf"}) {
    EXPECT_EQ(home.refusal("sql", "load", {{"db", db}}, kNoScope), "only sqlite:tidewharf.db can be loaded, not " + db);
  }
}

// The page may not make database files: attaching one, or VACUUM INTO,
// which attaches its output, is refused before any file exists. A plain
// VACUUM (SQLite's own nameless temporary database) still runs, and the
// program's own connections to the file are not limited.
TEST(SqlPlugin, RefusesToAttachOrWriteOtherDatabaseFiles) {
  PluginHome home;
  // Starts empty and lies apart from the plugin's data folder, so any file found in it at the end
  // was made by a refused statement.
  testing::TempDir elsewhere("tw-sql-attach");
  const std::string refused =
      "error returned from database: not authorized: only sqlite:tidewharf.db can be used; attaching or detaching a "
      "database (ATTACH, DETACH, VACUUM INTO) is refused";
  home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope);
  // An empty `file` marks a statement that names no output file; the existence check is skipped
  // for it.
  const struct {
    const char* command;
    std::string query;
    std::string file;
  } cases[] = {
      {"execute", "ATTACH DATABASE '" + (elsewhere / "attached.db").string() + "' AS other", "attached.db"},
      {"select", "ATTACH '" + (elsewhere / "selected.db").string() + "' AS other", "selected.db"},
      {"execute", "ATTACH 'file:" + (elsewhere / "uri.db").string() + "?mode=rwc' AS other", "uri.db"},
      {"execute", "VACUUM INTO '" + (elsewhere / "copy.db").string() + "'", "copy.db"},
      {"execute", "VACUUM main INTO '" + (elsewhere / "main-copy.db").string() + "'", "main-copy.db"},
      {"execute", "DETACH DATABASE main", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home.refusal("sql", c.command, {{"db", "sqlite:tidewharf.db"}, {"query", c.query}}, kNoScope), refused)
        << c.query;
    if (!c.file.empty()) EXPECT_FALSE(std::filesystem::exists(elsewhere / c.file)) << c.query;
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_EQ(home.refusal("sql", "execute", {{"db", "sqlite:tidewharf.db"}, {"query", "VACUUM"}}, kNoScope), "");
  // The loaded connection still answers after all the refusals.
  EXPECT_EQ(home.call("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT 1 AS one"}}, kNoScope).dump(),
            R"([{"one":1}])");

  // `exec` throws on an SQLite error, which would fail the test, so these two statements need no
  // EXPECT.
  SQLite::Database own = core::db::open_database(home.data_dir() / "tidewharf.db");
  own.exec("ATTACH DATABASE ':memory:' AS scratch");
  own.exec("DETACH DATABASE scratch");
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
  // The first case needs a migration with version 5, since the UPDATE would otherwise touch no
  // row; the second needs 99 to stay out of the program's list.
  for (const auto& c : cases) {
    // A fresh home for each case keeps one changed database from affecting the next.
    PluginHome home;
    home.call("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope);
    home.call("sql", "close", json::object(), kNoScope);
    {
      // The inner scope closes this connection before the plugin loads the file again.
      SQLite::Database db((home.data_dir() / "tidewharf.db").string(), SQLite::OPEN_READWRITE);
      db.exec(c.change);
    }
    EXPECT_NE(home.refusal("sql", "load", {{"db", "sqlite:tidewharf.db"}}, kNoScope), "") << c.name;
    // A refused load must leave nothing behind that a query could use.
    EXPECT_EQ(home.refusal("sql", "select", {{"db", "sqlite:tidewharf.db"}, {"query", "SELECT 1"}}, kNoScope),
              "database sqlite:tidewharf.db not loaded")
        << c.name;
  }
}

}  // namespace
}  // namespace tidewharf::gui::plugins
