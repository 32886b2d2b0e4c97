#include "gui/plugins/sql.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "core/async/blocking.hpp"
#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/worker.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/bytes.hpp"
#include "gui/plugins/plugin_services.hpp"

namespace tidewharf::gui::plugins {
namespace {

// The list as the plug-in records it.
std::vector<core::db::Migration> sql_migration_list() {
  std::vector<core::db::Migration> out;
  for (const auto& m : core::db::gui_migrations()) out.push_back({m.version, m.description, m.sql});
  return out;
}

// A database that records a migration this program does not know was
// written by another program (or a later one): refused, as one whose
// recorded texts differ.
void refuse_unlisted_migrations(SQLite::Database& db, std::span<const core::db::Migration> list) {
  if (!db.tableExists(core::db::kPluginMigrationTable)) return;
  std::set<std::int64_t> known;
  for (const auto& m : list) known.insert(m.version);
  SQLite::Statement query(db, std::string("SELECT version FROM ") + core::db::kPluginMigrationTable);
  while (query.executeStep()) {
    const std::int64_t version = query.getColumn(0).getInt64();
    if (!known.contains(version)) {
      throw CommandError::other("migration " + std::to_string(version) +
                                " was previously applied but is missing in the resolved migrations");
    }
  }
}

// What the page is told when a statement would attach or detach a database.
const std::string kAttachRefused = "error returned from database: not authorized: only " +
                                   std::string(kFrontendDatabase) +
                                   " can be used; attaching or detaching a database (ATTACH, DETACH, VACUUM INTO) "
                                   "is refused";

// The page reaches only the program's one database. Attaching a file (ATTACH,
// or VACUUM INTO, which attaches its output) would let it create database
// files anywhere the user may write, a readable copy of this one with its
// sealed secrets among them. SQLite's nameless temporary database, which a
// plain VACUUM attaches for itself, names no file and stays allowed.
int frontend_authorizer(void*, int action, const char* file, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH) return file != nullptr && *file == '\0' ? SQLITE_OK : SQLITE_DENY;
  if (action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

// A connection of the plug-in's own (never the program's database worker),
// migrated before the page's limits go on it.
SQLite::Database open_frontend_database(const std::filesystem::path& file) {
  SQLite::Database db = core::db::open_database(file);
  const auto list = sql_migration_list();
  refuse_unlisted_migrations(db, list);
  try {
    core::db::reconcile_plugin_migrations(db, list);
  } catch (const core::db::DbError& e) {
    throw CommandError::other(e.what());
  }
  const int set = sqlite3_set_authorizer(db.getHandle(), frontend_authorizer, nullptr);
  if (set != SQLITE_OK) {
    throw CommandError::other(std::string("error returned from database: cannot limit the connection: ") +
                              sqlite3_errstr(set));
  }
  return db;
}

std::string db_arg(const json& args, std::string_view command) { return required_arg<std::string>(args, command, "db"); }

std::shared_ptr<core::db::DbWorker> loaded_database(PluginCallContext& ctx, const std::string& db) {
  auto& databases = ctx.services.databases;
  std::lock_guard lock(databases.mutex);
  auto it = databases.loaded.find(db);
  if (it == databases.loaded.end()) throw CommandError::other("database " + db + " not loaded");
  return it->second;
}

void bind_value(SQLite::Statement& statement, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::null: statement.bind(index); break;
    case json::value_t::boolean: statement.bind(index, value.get<bool>() ? 1 : 0); break;
    case json::value_t::number_integer: statement.bind(index, value.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        statement.bind(index, static_cast<std::int64_t>(n));
      } else {
        statement.bind(index, static_cast<double>(n));
      }
      break;
    }
    case json::value_t::number_float: statement.bind(index, value.get<double>()); break;
    case json::value_t::string: statement.bind(index, value.get<std::string>()); break;
    default: statement.bind(index, value.dump()); break;
  }
}

// The statement with every value bound in order.
SQLite::Statement prepared(SQLite::Database& db, const std::string& query, const std::vector<json>& values) {
  SQLite::Statement statement(db, query);
  for (std::size_t i = 0; i < values.size(); ++i) bind_value(statement, static_cast<int>(i + 1), values[i]);
  return statement;
}

ordered_json column_value(const SQLite::Column& column) {
  switch (column.getType()) {
    case SQLITE_INTEGER: return column.getInt64();
    case SQLITE_FLOAT: return column.getDouble();
    case SQLITE_TEXT: return column.getString();
    case SQLITE_BLOB:
      return bytes_to_json(std::string_view(static_cast<const char*>(column.getBlob()),
                                            static_cast<std::size_t>(column.getBytes())));
    default: return nullptr;
  }
}

// Runs the job on the database's worker, giving an SQLite failure to the
// front-end as its text.
template <class F>
boost::asio::awaitable<ordered_json> on_database(PluginCallContext& ctx, const std::string& db, F job) {
  auto worker = loaded_database(ctx, db);
  auto guarded = [job = std::move(job)](SQLite::Database& connection) -> ordered_json {
    try {
      return job(connection);
    } catch (const SQLite::Exception& e) {
      // Only the authorizer above refuses: its denial, told plainly.
      if (e.getErrorCode() == SQLITE_AUTH) throw CommandError::other(kAttachRefused);
      throw CommandError::other(std::string("error returned from database: ") + e.what());
    }
  };
  auto op = worker->run(std::move(guarded));
  co_return co_await std::move(op);
}

boost::asio::awaitable<ordered_json> sql_load(const json& args, PluginCallContext& ctx) {
  const std::string db = db_arg(args, "load");
  if (db != kFrontendDatabase) {
    throw CommandError::other("only " + std::string(kFrontendDatabase) + " can be loaded, not " + db);
  }
  {
    std::lock_guard lock(ctx.services.databases.mutex);
    if (ctx.services.databases.loaded.contains(db)) co_return db;
  }
  const std::filesystem::path file = ctx.app.app_data_dir() / core::db::kDatabaseFileName;
  auto opening = core::async::run_blocking([file] {
    try {
      return std::make_shared<core::db::DbWorker>([file] { return open_frontend_database(file); });
    } catch (const SQLite::Exception& e) {
      throw CommandError::other(std::string("error returned from database: ") + e.what());
    }
  });
  auto worker = co_await std::move(opening);
  std::lock_guard lock(ctx.services.databases.mutex);
  ctx.services.databases.loaded.try_emplace(db, std::move(worker));
  co_return db;
}

// The database, the query and its values of execute and select.
struct SqlStatementArgs {
  std::string db;
  std::string query;
  std::vector<json> values;
};

SqlStatementArgs statement_args(const json& args, std::string_view command) {
  return {db_arg(args, command), required_arg<std::string>(args, command, "query"),
          optional_arg<std::vector<json>>(args, command, "values").value_or(std::vector<json>{})};
}

// [rows affected, last inserted row id].
boost::asio::awaitable<ordered_json> sql_execute(const json& args, PluginCallContext& ctx) {
  const SqlStatementArgs a = statement_args(args, "execute");
  auto op = on_database(ctx, a.db, [a](SQLite::Database& connection) {
    SQLite::Statement statement = prepared(connection, a.query, a.values);
    const int changed = statement.exec();
    return ordered_json::array({changed, connection.getLastInsertRowid()});
  });
  co_return co_await std::move(op);
}

// One object per row, column name to value, columns in their order.
boost::asio::awaitable<ordered_json> sql_select(const json& args, PluginCallContext& ctx) {
  const SqlStatementArgs a = statement_args(args, "select");
  auto op = on_database(ctx, a.db, [a](SQLite::Database& connection) {
    SQLite::Statement statement = prepared(connection, a.query, a.values);
    ordered_json rows = ordered_json::array();
    while (statement.executeStep()) {
      ordered_json row = ordered_json::object();
      for (int i = 0; i < statement.getColumnCount(); ++i) {
        row[statement.getColumnName(i)] = column_value(statement.getColumn(i));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  });
  co_return co_await std::move(op);
}

// Closes the named database, or every one; whether one was open.
boost::asio::awaitable<ordered_json> sql_close(const json& args, PluginCallContext& ctx) {
  const auto db = optional_arg<std::string>(args, "close", "db");
  std::map<std::string, std::shared_ptr<core::db::DbWorker>> closing;
  {
    std::lock_guard lock(ctx.services.databases.mutex);
    auto& loaded = ctx.services.databases.loaded;
    if (db) {
      if (auto node = loaded.extract(*db)) closing.insert(std::move(node));
    } else {
      closing.swap(loaded);
    }
  }
  const bool any = !closing.empty();
  // The workers finish their queued jobs and stop off the caller's thread.
  auto stopping = core::async::run_blocking([closing = std::move(closing)]() mutable {
    closing.clear();
    return true;
  });
  co_await std::move(stopping);
  co_return any;
}

constexpr PluginCommandEntry kSqlCommands[] = {
    {"close", sql_close},
    {"execute", sql_execute},
    {"load", sql_load},
    {"select", sql_select},
};

}  // namespace

SqlDatabases::SqlDatabases() = default;
SqlDatabases::~SqlDatabases() = default;

std::span<const PluginCommandEntry> sql_plugin_commands() { return kSqlCommands; }

}  // namespace tidewharf::gui::plugins
