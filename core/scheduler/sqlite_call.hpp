#pragma once

#include <SQLiteCpp/Exception.h>

#include "core/scheduler/scheduler_error.hpp"

namespace tidewharf::core::scheduler {

// Runs one database step, turning SQLite's failure into SchedulerError Sqlite.
template <class F>
auto sqlite_call(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& e) {
    throw SchedulerError::sqlite(db::SqliteError::from(e));
  }
}

}  // namespace tidewharf::core::scheduler
