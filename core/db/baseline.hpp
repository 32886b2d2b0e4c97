#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <span>

#include "core/db/db_error.hpp"
#include "core/db/migration.hpp"

namespace tidewharf::core::db {

// The bookkeeping table in which the desktop program's SQL plug-in records
// the baseline series; the reconcile writes rows the plug-in accepts as its own.
inline constexpr const char* kPluginMigrationTable = "_sql_plugin_migrations";

// Brings the database file up to date before anything else of the program
// touches it: creates its folder (owner-only) when missing, opens it with the
// connection settings, reconciles the baseline series against the plug-in's
// table in one BEGIN IMMEDIATE transaction and commits it, then runs
// reconcile_schema_baseline with core_schema_migrations on the same
// connection, and closes it. Throws DbError. Two programs starting together
// are serialised by the write lock: the second finds the work done.
void run_db_migrations(const std::filesystem::path& path);

// Creates the SQL plug-in's table when missing, then, in one BEGIN
// IMMEDIATE transaction that a failure rolls back whole, applies and records
// every migration of `migrations` missing from it and checks the checksum of
// every one recorded. Throws DbError. The start-up's reconcile and the
// plug-in's own load both run it, so the two record rows the same way.
void reconcile_plugin_migrations(SQLite::Database& db, std::span<const Migration> migrations);

// Applies every migration of `migrations` missing from
// tidewharf_schema_versions and checks the checksums of those recorded, all
// in one BEGIN IMMEDIATE transaction that a failure rolls back whole.
// `db` is in autocommit mode with sqlite_pragmas applied; it stays open.
// Recorded versions the list does not know are warned about and left alone.
// Throws DbError (SchemaBaselineError).
void reconcile_schema_baseline(SQLite::Database& db, std::span<const Migration> migrations);

}  // namespace tidewharf::core::db
