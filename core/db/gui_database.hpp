#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tidewharf::core::db {

// The desktop program's SQL plug-in runs scripts forward only.
enum class MigrationKind { Forward };

struct GuiMigration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
  MigrationKind kind;
};

// The migration list the desktop program hands to its SQL plug-in for
// "sqlite:tidewharf.db": the baseline series itself, so both sides record the
// same versions, descriptions and texts.
std::vector<GuiMigration> gui_migrations();

// Opens a connection of the desktop program's own code to the database file
// with the connection settings applied. Throws error::CommandError Other:
// "Failed to open app DB: {}" or "Failed to apply required PRAGMAs: {}".
SQLite::Database connect_gui_database(const std::filesystem::path& path);

}  // namespace tidewharf::core::db
