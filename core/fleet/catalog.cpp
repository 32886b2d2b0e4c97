/*
 * Reads and changes the saved hosts in ssh_connections and puts the local engine, which is not
 * read from that table, ahead of them. query_fleet_host_catalog lists observed and unobserved
 * hosts alike, and fleet_host_from_row turns such a row into the client record. list_host_catalog
 * keeps the observed hosts that can be reached and loads the SSH credentials. set_host_observed
 * writes the flag that both lists read.
 */
#include "core/fleet/catalog.hpp"

#include <optional>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/db/statement_cache.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/local_settings.hpp"

namespace tidewharf::core::fleet {
namespace {

using host_resolver::HostResolveError;
using host_resolver::kLocalHostId;

// Keeps NULL apart from an empty string, since getString alone gives "" for both.
std::optional<std::string> optional_text(SQLite::Statement& q, int column) {
  if (q.isColumnNull(column)) return std::nullopt;
  return q.getColumn(column).getString();
}

}  // namespace

FleetCatalogError FleetCatalogError::sqlite(const std::string& context, const std::exception& e) {
  return FleetCatalogError(Kind::Sqlite, context + ": " + e.what());
}
FleetCatalogError FleetCatalogError::host_not_found(const std::string& host_id) {
  return FleetCatalogError(Kind::HostNotFound, "host " + host_id + " not found");
}
FleetCatalogError FleetCatalogError::localhost_always_observed() {
  return FleetCatalogError(Kind::LocalhostAlwaysObserved, "LOCALHOST is always observed and cannot be switched off");
}

std::vector<FleetCatalogRow> query_fleet_host_catalog(SQLite::Database& db) {
  std::vector<FleetCatalogRow> rows{{std::string(kLocalHostId), "Localhost", true, false, false, false}};
  // Held in an optional so that a failed prepare is caught with its own context while the
  // statement outlives that try block.
  std::optional<db::ReusedStatement> q;
  try {
    q.emplace(db,
              "SELECT c.id, c.label, c.observed, c.connection_type, c.host_key_algorithm, c.host_key_fingerprint, "
              "EXISTS (SELECT 1 FROM ssh_credentials s WHERE s.connection_id = c.id) FROM ssh_connections c ORDER BY "
              "c.label, c.id");
  } catch (const SQLite::Exception& e) {
    throw FleetCatalogError::sqlite("prepare fleet host catalog", e);
  }
  // The first step runs the query and later ones advance it, so the flag picks which context a
  // failure is reported under.
  for (bool first = true;; first = false) {
    try {
      if (!(*q)->executeStep()) break;
    } catch (const SQLite::Exception& e) {
      throw FleetCatalogError::sqlite(first ? "query fleet host catalog" : "read fleet host catalog row", e);
    }
    try {
      SQLite::Statement& s = **q;
      // A NULL connection type counts as SSH; only the exact word tcp clears is_ssh. The key
      // counts as pinned when both the algorithm and the fingerprint are present, and column 6 is
      // read ahead of 4 and 5 because the fields of the row come in that order.
      rows.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getInt64() != 0,
                      s.isColumnNull(3) || s.getColumn(3).getString() != "tcp", s.getColumn(6).getInt64() != 0,
                      !s.isColumnNull(4) && !s.isColumnNull(5)});
    } catch (const SQLite::Exception& e) {
      throw FleetCatalogError::sqlite("read fleet host catalog row", e);
    }
  }
  return rows;
}

bool set_host_observed(SQLite::Database& db, const std::string& host_id, bool observed) {
  if (host_id == kLocalHostId) {
    if (!observed) throw FleetCatalogError::localhost_always_observed();
    return true;
  }
  int changed = 0;
  try {
    SQLite::Statement q(db, "UPDATE ssh_connections SET observed = ?2 WHERE id = ?1");
    q.bind(1, host_id);
    q.bind(2, observed ? 1 : 0);
    changed = q.exec();
  } catch (const SQLite::Exception& e) {
    throw FleetCatalogError::sqlite("update fleet host observed flag", e);
  }
  // SQLite counts the rows an UPDATE matches even when the value stays the same, so switching a
  // host off twice returns here both times. With no match, the lookup below reports an unknown id
  // as HostNotFound.
  if (changed > 0) return observed;
  try {
    SQLite::Statement q(db, "SELECT 1 FROM ssh_connections WHERE id = ?1");
    q.bind(1, host_id);
    // FleetCatalogError is not a SQLite::Exception, so this throw passes the handler below
    // unchanged.
    if (!q.executeStep()) throw FleetCatalogError::host_not_found(host_id);
  } catch (const SQLite::Exception& e) {
    throw FleetCatalogError::sqlite("read fleet host row", e);
  }
  return observed;
}

ipc::FleetHost fleet_host_from_row(const FleetCatalogRow& row) {
  ipc::FleetHost host{.host_id = row.host_id, .display_name = row.label, .observed = row.observed};
  if (row.is_ssh) host.trust = row.has_credential && row.has_pinned_key ? HostKeyTrust::Pinned : HostKeyTrust::Missing;
  return host;
}

std::vector<host_resolver::HostTarget> list_host_catalog(const std::filesystem::path& data_dir, SQLite::Database& db,
                                                         host_resolver::HostCredentialStore& credentials) {
  std::vector<host_resolver::HostTarget> hosts{
      host_resolver::LocalTarget{.settings = host_resolver::read_local_connection_settings(data_dir)}};
  struct Row {
    std::string id, label;
    bool tcp, has_credential;
    std::optional<std::string> preference;
    host_resolver::RemoteHostRow remote;
  };
  // Rows are gathered in full first, so that no statement is still being stepped when the
  // credential store, which may share this connection, is asked.
  std::vector<Row> rows;
  std::optional<db::ReusedStatement> q;
  try {
    q.emplace(db,
              "SELECT c.id, c.label, c.connection_type, c.username, c.address, c.port, c.auth_type, c.socket_path, "
              "c.runtime_preference, c.host_key_algorithm, c.host_key_fingerprint, EXISTS (SELECT 1 FROM "
              "ssh_credentials s WHERE s.connection_id = c.id) FROM ssh_connections c WHERE c.observed = 1 ORDER BY "
              "c.label, c.id");
  } catch (const SQLite::Exception& e) {
    throw HostResolveError::db(std::string("prepare sample host catalog: ") + e.what());
  }
  try {
    while ((*q)->executeStep()) {
      SQLite::Statement& s = **q;
      // As in the other query, a NULL connection type means SSH. The preference stays plain text
      // until the host is known to be reachable.
      Row row{s.getColumn(0).getString(), s.getColumn(1).getString(),
              !s.isColumnNull(2) && s.getColumn(2).getString() == "tcp", s.getColumn(11).getInt64() != 0,
              optional_text(s, 8), {}};
      row.remote.username = s.getColumn(3).getString();
      row.remote.address = s.getColumn(4).getString();
      row.remote.port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(s.getColumn(5).getInt64()));
      row.remote.auth_type = s.getColumn(6).getString();
      row.remote.socket_path = optional_text(s, 7);
      row.remote.host_key_algorithm = optional_text(s, 9);
      row.remote.host_key_fingerprint = optional_text(s, 10);
      rows.push_back(std::move(row));
    }
  } catch (const SQLite::Exception& e) {
    throw HostResolveError::db(std::string("query sample host catalog: ") + e.what());
  }
  // Gives the statement back before the loop calls the credential store.
  q.reset();
  for (Row& row : rows) {
    if (row.tcp) {
      hosts.push_back(host_resolver::TcpTarget{row.id, row.label,
                                               host_resolver::tcp_endpoint_text(row.remote.address, row.remote.port)});
      continue;
    }
    // Both conditions come from data already read, so the store is asked only for hosts that can
    // still qualify.
    if (!host_resolver::host_key_pair_of(row.remote) || !row.has_credential) continue;
    auto credential = credentials.load_host_credential(row.id);
    // The EXISTS flag was read earlier and does not promise that the store returns a credential;
    // without one the host is left out and the list goes on.
    if (!credential) continue;
    row.remote.credential = std::move(*credential);
    // Parsed only for SSH hosts that passed the checks above: a bad word on one of these fails the
    // whole call, while on a TCP or skipped host it goes unread.
    row.remote.runtime_preference = host_resolver::parse_runtime_preference(row.preference);
    hosts.push_back(host_resolver::RemoteTarget{row.id, row.label, std::move(row.remote)});
  }
  return hosts;
}

}  // namespace tidewharf::core::fleet
