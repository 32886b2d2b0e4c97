/*
 * Reads saved hosts and their credentials from SQLite and turns a host id into the target to
 * connect to. load_host_connection drives this: the local id is answered from settings, otherwise
 * a first query of the connection type sends the id down the TCP path or the SSH path, and the SSH
 * path also needs a credential. Credentials are sealed before they are written and unsealed after
 * they are read. SQLite and sealing errors caught here leave as HostResolveError Db, naming the
 * step and the host id.
 */
#include "core/host_resolver/host_store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/db/statement_cache.hpp"
#include "core/host_resolver/tcp_address.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/secret_box.hpp"

namespace tidewharf::core::host_resolver {
namespace {

// One text for a missing host and for a missing credential, so the message does not tell the two
// apart.
std::string not_found(const std::string& id) { return "remote host " + id + " not found or missing credentials"; }

// For id "h1" and the step "load host label" the text starts "db: load host label h1: ", followed
// by the cause. Being noreturn lets callers end in a catch block without a return value.
[[noreturn]] void fail(std::string_view what, const std::string& id, const std::exception& e) {
  throw HostResolveError::db(std::string(what) + " " + id + ": " + e.what());
}

// NULL becomes an empty optional while a stored empty text stays a value; getString alone would
// give an empty string for both.
std::optional<std::string> optional_text(SQLite::Statement& q, int column) {
  if (q.isColumnNull(column)) return std::nullopt;
  return q.getColumn(column).getString();
}

// A port kept to its low 16 bits, as TCP hosts store it.
std::uint16_t low_port(std::int64_t port) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(port)); }

struct Endpoint {
  std::string connection_type;
  std::string address;
  std::uint16_t port;
};

Endpoint query_endpoint(SQLite::Database& db, const std::string& id) {
  std::optional<Endpoint> out;
  try {
    db::ReusedStatement q(db,
                          "SELECT connection_type, address, port\n"
                          "    FROM ssh_connections\n"
                          "    WHERE id = ?1\n"
                          "    LIMIT 1");
    q->bind(1, id);
    if (q->executeStep()) {
      // low_port wraps instead of failing: a stored 67911 becomes 2375 (67911 - 65536). SSH hosts
      // pass through here as well, but their port is read again and range-checked in
      // query_remote_row.
      out = Endpoint{q->getColumn(0).getString(), q->getColumn(1).getString(), low_port(q->getColumn(2).getInt64())};
    }
  } catch (const SQLite::Exception& e) {
    fail("load host connection", id, e);
  }
  if (!out) throw HostResolveError::db(not_found(id));
  return *out;
}

// Thrown and caught within query_remote_row, so that a bad port gets the same "load remote host"
// prefix as a SQLite error.
class PortOutOfRange : public std::exception {
 public:
  explicit PortOutOfRange(std::int64_t port)
      : text_("integer " + std::to_string(port) + " is out of range for column port") {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Returns nullopt when no row matches. The preference goes out as raw text, set only when a row is
// found, and load_host_connection parses it later.
std::optional<RemoteHostRow> query_remote_row(SQLite::Database& db, const std::string& id,
                                              std::optional<std::string>& runtime_preference) {
  try {
    db::ReusedStatement q(db,
                          "SELECT username,\n"
                          "       address,\n"
                          "       port,\n"
                          "       auth_type,\n"
                          "       socket_path,\n"
                          "       runtime_preference,\n"
                          "       host_key_algorithm,\n"
                          "       host_key_fingerprint\n"
                          "FROM ssh_connections\n"
                          "WHERE id = ?1\n"
                          "LIMIT 1");
    q->bind(1, id);
    if (!q->executeStep()) return std::nullopt;
    const std::int64_t port = q->getColumn(2).getInt64();
    // Must come before the cast below, which would turn 65558 into 22 (65558 - 65536) and so name
    // a different port.
    if (port < 0 || port > 65535) throw PortOutOfRange(port);
    // The column numbers follow the SELECT list, so a column inserted in its middle shifts these
    // reads. credential and runtime_preference are left for the caller to fill.
    RemoteHostRow row;
    row.username = q->getColumn(0).getString();
    row.address = q->getColumn(1).getString();
    row.port = static_cast<std::uint16_t>(port);
    row.auth_type = q->getColumn(3).getString();
    row.socket_path = optional_text(*q, 4);
    runtime_preference = optional_text(*q, 5);
    row.host_key_algorithm = optional_text(*q, 6);
    row.host_key_fingerprint = optional_text(*q, 7);
    return row;
  } catch (const SQLite::Exception& e) {
    fail("load remote host", id, e);
  } catch (const PortOutOfRange& e) {
    fail("load remote host", id, e);
  }
}

// Matches by host and not by credential id, so it clears all rows of the host; replacing and
// deleting share it.
constexpr const char* kDeleteCredentials = "DELETE FROM ssh_credentials WHERE connection_id = ?1";

}  // namespace

// A database opened as "/data/app.db" gives the key folder "/data". The database is held by
// pointer and must outlive the store.
DbHostCredentialStore::DbHostCredentialStore(SQLite::Database& db)
    : db_(&db), key_dir_(std::filesystem::path(db.getFilename()).parent_path()) {}

std::optional<std::string> DbHostCredentialStore::load_host_credential(const std::string& host_id) {
  std::optional<std::string> stored;
  try {
    // Should a host have several rows, the ordering by id makes repeated loads pick the same one.
    db::ReusedStatement q(*db_,
                          "SELECT credential\n"
                          "    FROM ssh_credentials\n"
                          "    WHERE connection_id = ?1\n"
                          "    ORDER BY id\n"
                          "    LIMIT 1");
    q->bind(1, host_id);
    if (!q->executeStep()) return std::nullopt;
    stored = q->getColumn(0).getString();
  } catch (const SQLite::Exception& e) {
    fail("load host credential", host_id, e);
  }
  // Kept apart from the query because its errors are of another type. No stored credential gives
  // nullopt above, whereas one that cannot be unsealed is an error.
  try {
    return platform::unprotect_secret(key_dir_, *stored);
  } catch (const platform::SecretBoxError& e) {
    fail("load host credential", host_id, e);
  }
}

void DbHostCredentialStore::replace_host_credential(const std::string& host_id, const std::string& credential) {
  std::string sealed;
  try {
    // Sealing comes before the transaction, so a failure here leaves the table untouched.
    sealed = platform::protect_secret(key_dir_, credential);
  } catch (const platform::SecretBoxError& e) {
    fail("store host credential", host_id, e);
  }
  // One transaction: a failed insert rolls the delete back, so the host
  // keeps its previous credential.
  std::optional<SQLite::Transaction> tx;
  try {
    // The optional lets the transaction begin inside this try, so a failure to begin is reported
    // as Db too, and still stay open through the insert block, which has its own message.
    tx.emplace(*db_);
    SQLite::Statement del(*db_, kDeleteCredentials);
    del.bind(1, host_id);
    del.exec();
  } catch (const SQLite::Exception& e) {
    fail("clear host credential", host_id, e);
  }
  try {
    SQLite::Statement insert(*db_,
                             "INSERT INTO ssh_credentials (id, connection_id, credential)\n"
                             "    VALUES (?1, ?2, ?3)");
    insert.bind(1, random_uuid_v4());
    insert.bind(2, host_id);
    insert.bind(3, sealed);
    insert.exec();
    // Without this call the transaction's destructor rolls back both the delete and the insert.
    tx->commit();
  } catch (const SQLite::Exception& e) {
    fail("store host credential", host_id, e);
  }
}

// A single statement needs no explicit transaction, and a host without credentials simply matches
// no row, which is no error.
void DbHostCredentialStore::delete_host_credential(const std::string& host_id) {
  try {
    SQLite::Statement del(*db_, kDeleteCredentials);
    del.bind(1, host_id);
    del.exec();
  } catch (const SQLite::Exception& e) {
    fail("delete host credential", host_id, e);
  }
}

std::string query_host_label(SQLite::Database& db, const std::string& host_id) {
  try {
    db::ReusedStatement q(db, "SELECT label FROM ssh_connections WHERE id = ?1 LIMIT 1");
    q->bind(1, host_id);
    if (q->executeStep()) return q->getColumn(0).getString();
  } catch (const SQLite::Exception& e) {
    fail("load host label", host_id, e);
  }
  return host_id;
}

ipc::RuntimePreference parse_runtime_preference(const std::optional<std::string>& text) {
  if (!text || *text == "auto") return ipc::RuntimePreference::Auto;
  if (*text == "docker") return ipc::RuntimePreference::Docker;
  if (*text == "podman") return ipc::RuntimePreference::Podman;
  // Only NULL stands in for "auto"; an empty or differently cased text ends up here.
  throw HostResolveError::db("invalid remote runtime_preference '" + *text + "'");
}

HostTarget load_host_connection(const std::filesystem::path& data_dir, SQLite::Database& db,
                                const std::string& host_id, HostCredentialStore& credentials) {
  if (host_id == kLocalHostId) return LocalTarget{.settings = read_local_connection_settings(data_dir)};
  const Endpoint endpoint = query_endpoint(db, host_id);
  // Any other connection type is treated as an SSH host from here on.
  if (endpoint.connection_type == "tcp") {
    std::string label = query_host_label(db, host_id);
    return TcpTarget{host_id, std::move(label), tcp_endpoint_text(endpoint.address, endpoint.port)};
  }
  std::string label = query_host_label(db, host_id);
  std::optional<std::string> preference;
  auto row = query_remote_row(db, host_id, preference);
  // No transaction ties this query to the endpoint query above, so the row is checked again and
  // not assumed to be still there.
  if (!row) throw HostResolveError::db(not_found(host_id));
  auto credential = credentials.load_host_credential(host_id);
  if (!credential) throw HostResolveError::db(not_found(host_id));
  row->credential = std::move(*credential);
  // Parsed after the credential check, so a host with both problems reports the missing
  // credential.
  row->runtime_preference = parse_runtime_preference(preference);
  return RemoteTarget{host_id, std::move(label), std::move(*row)};
}

bool saved_host_exists(SQLite::Database& db, const std::string& host_id) {
  if (host_id == kLocalHostId) return true;
  try {
    db::ReusedStatement q(db, "SELECT 1 FROM ssh_connections WHERE id = ?1 LIMIT 1");
    q->bind(1, host_id);
    return q->executeStep();
  } catch (const SQLite::Exception& e) {
    fail("look up host", host_id, e);
  }
}

HostTarget load_host_connection_from_db(const std::filesystem::path& data_dir, SQLite::Database& db,
                                        const std::string& host_id) {
  // The store is needed only during the load; the credential in the result is a string of its own.
  DbHostCredentialStore store(db);
  return load_host_connection(data_dir, db, host_id, store);
}

std::optional<std::pair<std::string, std::string>> host_key_pair_of(const RemoteHostRow& row) {
  // A half-stored pair counts as none, so callers never get an algorithm without its fingerprint.
  if (!row.host_key_algorithm || !row.host_key_fingerprint) return std::nullopt;
  return std::pair{*row.host_key_algorithm, *row.host_key_fingerprint};
}

std::string tcp_endpoint_text(const std::string& address, std::uint16_t port) {
  if (address.find(':') != std::string::npos && !address.starts_with('[')) {
    return "[" + address + "]:" + std::to_string(port);
  }
  return address + ":" + std::to_string(port);
}

DockerClient resolve_tcp_host_endpoint(const std::string& host_id, const std::string& address) {
  // Normalising here means the client is given an engine URL and not the bare "host:port" that
  // tcp_endpoint_text builds.
  return DockerClient::tcp(host_id, normalize_tcp_host_url(address));
}

}  // namespace tidewharf::core::host_resolver
