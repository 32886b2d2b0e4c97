#pragma once

#include <SQLiteCpp/Exception.h>

#include "core/time_series/time_series_error.hpp"

namespace tidewharf::core::time_series {

// Runs one database step, turning SQLite's failure into TimeSeriesError
// Database with the step's context text.
template <class F>
auto time_series_step(const char* context, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& e) {
    throw TimeSeriesError::database(context, db::SqliteError::from(e));
  }
}

}  // namespace tidewharf::core::time_series
