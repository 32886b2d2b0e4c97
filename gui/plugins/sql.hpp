#pragma once

// The front-end's SQL commands over the program's one database,
// "sqlite:tidewharf.db" in the data folder. Loading it applies the
// program's migration list and refuses a database whose recorded
// migrations differ from it; every value of a query is bound, never
// spliced into the text.

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::gui::plugins {

// The one database the front-end may load.
inline constexpr const char* kFrontendDatabase = "sqlite:tidewharf.db";

class SqlDatabases {
 public:
  SqlDatabases();
  ~SqlDatabases();
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<core::db::DbWorker>> loaded;
};

// load, execute, select, close.
std::span<const PluginCommandEntry> sql_plugin_commands();

}  // namespace tidewharf::gui::plugins
