#pragma once

// The fleet's side of the saved hosts: the "Observe this Host" switch, the
// host catalogue the fleet round and the host list read, and the catalogue
// of reachable observed hosts the samplers connect to.

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host_resolver/host_store.hpp"
#include "ipc_types/fleet.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::fleet {

using HostKeyTrust = ipc::FleetHostTrust;

struct FleetCatalogRow {
  std::string host_id;
  std::string label;
  bool observed = true;
  bool is_ssh = false;
  bool has_credential = false;
  bool has_pinned_key = false;
  friend bool operator==(const FleetCatalogRow&, const FleetCatalogRow&) = default;
};

class FleetCatalogError : public std::exception {
 public:
  enum class Kind { Sqlite, HostNotFound, LocalhostAlwaysObserved };
  // Sqlite: "<context>: <database error>"; HostNotFound "host <id> not
  // found"; LocalhostAlwaysObserved its fixed text.
  static FleetCatalogError sqlite(const std::string& context, const std::exception& e);
  static FleetCatalogError host_not_found(const std::string& host_id);
  static FleetCatalogError localhost_always_observed();
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  FleetCatalogError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// "LOCALHOST" ("Localhost", observed) first, then every saved host by label
// and id, observed or not. Throws FleetCatalogError.
std::vector<FleetCatalogRow> query_fleet_host_catalog(SQLite::Database& db);

// The flag now in force. "LOCALHOST" cannot be switched off and is never
// written. Throws FleetCatalogError.
bool set_host_observed(SQLite::Database& db, const std::string& host_id, bool observed);

// trust: none for the local engine and TCP hosts, else pinned with both a
// credential and a pinned key, missing otherwise.
ipc::FleetHost fleet_host_from_row(const FleetCatalogRow& row);

// The observed hosts with what reaching them takes: "LOCALHOST" with the
// local settings first, TCP hosts with their endpoint, SSH hosts with a
// pinned key and a stored credential (others are left out). All or nothing:
// throws HostResolveError.
std::vector<host_resolver::HostTarget> list_host_catalog(const std::filesystem::path& data_dir, SQLite::Database& db,
                                                         host_resolver::HostCredentialStore& credentials);

}  // namespace tidewharf::core::fleet
