/*
 * Checks that the desktop program's migration list matches the baseline series entry by entry, and
 * that its connection is either configured or refused with the expected error.
 */
#include "core/db/gui_database.hpp"

#include <gtest/gtest.h>

#include "core/db/migration.hpp"
#include "core/error/command_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::db {
namespace {

TEST(DbGuiDatabase, MigrationListIsTheBaselineSeries) {
  const std::vector<GuiMigration> gui = gui_migrations();
  const auto baseline = baseline_migrations();
  // Stops the test on a size difference, as the loop indexes both lists.
  ASSERT_EQ(gui.size(), baseline.size());
  for (std::size_t i = 0; i < gui.size(); ++i) {
    EXPECT_EQ(gui[i].version, baseline[i].version);
    EXPECT_EQ(gui[i].description, baseline[i].description);
    EXPECT_EQ(gui[i].sql.data(), baseline[i].sql.data());  // one text, not a copy
    EXPECT_EQ(gui[i].kind, MigrationKind::Forward);
  }
}

TEST(DbGuiDatabase, OpensWithTheSettingsOrFailsWithItsText) {
  testing::TempDir dir;
  SQLite::Database db = connect_gui_database(dir / "tidewharf.db");
  // SQLite reports foreign keys per connection, so this shows that the settings reached this one.
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "tidewharf.db"));
  try {
    // SQLite creates a missing file but not a missing folder, so the open step fails.
    connect_gui_database(dir / "missing" / "tidewharf.db");
    FAIL() << "opened a file in a missing folder";
  } catch (const error::CommandError& e) {
    EXPECT_EQ(e.kind(), error::CommandError::Kind::Other);
    EXPECT_EQ(e.message(), "Failed to open app DB: unable to open database file");
  }
}

}  // namespace
}  // namespace tidewharf::core::db
