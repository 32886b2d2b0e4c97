/*
 * Carries a statistics failure as a kind to branch on and a finished text to show.
 */
#pragma once

#include <exception>
#include <string>

#include "core/db/sqlite_error.hpp"

namespace tidewharf::core::time_series {

// The failure of the statistics store and of its reader.
class TimeSeriesError : public std::exception {
 public:
  enum class Kind { Database, UnknownGranularity, InvalidTimestamp };

  // "<context>: <database error>".
  static TimeSeriesError database(std::string context, db::SqliteError error);
  static TimeSeriesError unknown_granularity(std::string granularity);
  static TimeSeriesError invalid_timestamp(std::string reason);

  Kind kind() const { return kind_; }
  // The pointer is valid only as long as this error object lives.
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  // Private, so an error can only be made by the functions above, which pair each kind with its
  // wording.
  TimeSeriesError(Kind kind, std::string display) : kind_(kind), display_(std::move(display)) {}
  Kind kind_;
  std::string display_;
};

}  // namespace tidewharf::core::time_series
