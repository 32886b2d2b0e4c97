#pragma once

// The last complete successful snapshot of every host, kept for a fleet
// view that opens before a new round has finished. Rows hold aggregates
// only: nothing about how a host is reached.

#include <exception>
#include <string>
#include <vector>

#include "core/fleet/snapshot.hpp"
#include "ipc_types/cached_snapshot.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::fleet {

using CachedHostSnapshot = ipc::CachedHostSnapshot<HostSnapshot>;

class ProjectionError : public std::exception {
 public:
  enum class Kind { Sqlite, Parse };
  // "<context>: <database error>".
  static ProjectionError sqlite(const std::string& context, const std::exception& e);
  // "failed to parse persisted projection value: <text>".
  static ProjectionError parse(const std::string& text);
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ProjectionError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// Inserts or replaces the host's row unless the stored one was sampled at
// the same time or later; whether a row was written. Throws ProjectionError.
bool write_fleet_projection_row(SQLite::Database& db, const HostSnapshot& snapshot);

// Every row, by host id, rows of hosts deleted since included. Throws
// ProjectionError; one unreadable row fails the scan.
std::vector<CachedHostSnapshot> scan_fleet_projection(SQLite::Database& db);

}  // namespace tidewharf::core::fleet

namespace tidewharf::json {
// Compiled once, in projection.cpp.
#define TIDEWHARF_CORE_FLEET_PROJECTION_RECORDS(X) X(ipc::CachedHostSnapshot<core::fleet::HostSnapshot>)
TIDEWHARF_CORE_FLEET_PROJECTION_RECORDS(TIDEWHARF_EXTERN_RECORD)
}  // namespace tidewharf::json
