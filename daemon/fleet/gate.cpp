/*
 * Decides from one database row whether a host may be observed without asking. The local host is
 * answered before any database is opened; for others a fresh connection reads the connection type,
 * pinned key and credential. Database failures and unknown hosts throw instead of counting as
 * missing trust.
 */
#include "daemon/fleet/gate.hpp"

#include <optional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"

namespace tidewharf::daemon::fleet {
namespace {

using core::host_resolver::HostResolveError;

// NOMUTEX means that the connection must not be used by two threads at once; it stays local to one
// evaluation.
SQLite::Database open_gate_db(const std::filesystem::path& path) {
  try {
    return SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI |
                                               SQLite::OPEN_NOMUTEX,
                            5000);
  } catch (const SQLite::Exception& e) {
    throw HostResolveError::db(std::string("open app db: ") + e.what());
  }
}

}  // namespace

core::fleet::HostKeyTrust DbHostTrustGate::evaluate_host_trust(const core::fleet::HostId& host_id) {
  using core::fleet::HostKeyTrust;
  if (host_id.value == core::host_resolver::kLocalHostId) return HostKeyTrust::Pinned;
  SQLite::Database db = open_gate_db(db_path_);
  struct Row {
    bool tcp, pinned, has_credential;
  };
  std::optional<Row> row;
  try {
    SQLite::Statement q(db,
                        "SELECT c.connection_type, c.host_key_algorithm, c.host_key_fingerprint, EXISTS (SELECT 1 "
                        "FROM ssh_credentials s WHERE s.connection_id = c.id) FROM ssh_connections c WHERE c.id = ?1 "
                        "LIMIT 1");
    q.bind(1, host_id.value);
    if (q.executeStep()) {
      // A pin needs both algorithm and fingerprint; one alone counts as unpinned.
      row = Row{q.getColumn(0).getString() == "tcp", !q.isColumnNull(1) && !q.isColumnNull(2),
                q.getColumn(3).getInt64() != 0};
    }
  } catch (const SQLite::Exception& e) {
    throw HostResolveError::db("load host trust " + host_id.value + ": " + e.what());
  }
  if (!row) throw HostResolveError::db("host " + host_id.value + " not found in the host catalog");
  // A pinned SSH host without a stored credential is still Missing.
  if (row->tcp || (row->pinned && row->has_credential)) return HostKeyTrust::Pinned;
  return HostKeyTrust::Missing;
}

}  // namespace tidewharf::daemon::fleet
