#pragma once

#include <SQLiteCpp/Exception.h>

#include "core/alerts/alert_error.hpp"

namespace tidewharf::core::alerts {

// Runs one database step, turning SQLite's failure into AlertError Db.
template <class F>
auto with_db(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& e) {
    throw AlertError::db(db::SqliteError::from(e));
  }
}

}  // namespace tidewharf::core::alerts
