#include "core/host_crud/host_crud.hpp"

#include <optional>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/container/host_stats_registry.hpp"
#include "core/db/statement_cache.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/base64.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::host_crud {
namespace {

using Kind = HostCrudError::Kind;
using host_resolver::HostResolveError;

constexpr const char* kProfileColumns =
    "id, label, icon, connection_type, address, port, username, auth_type, socket_path, runtime_preference, "
    "host_key_algorithm, host_key_fingerprint, created_at";

std::optional<std::string> optional_text(SQLite::Statement& q, int column) {
  if (q.isColumnNull(column)) return std::nullopt;
  return q.getColumn(column).getString();
}

HostSummary map_host_profile_row(SQLite::Statement& q) {
  HostSummary host;
  host.id = q.getColumn(0).getString();
  host.label = q.getColumn(1).getString();
  host.icon = q.getColumn(2).getString();
  const bool tcp = !q.isColumnNull(3) && q.getColumn(3).getString() == "tcp";
  host.connection_type = tcp ? ipc::HostConnectionType::Tcp : ipc::HostConnectionType::Ssh;
  host.address = q.getColumn(4).getString();
  host.port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(q.getColumn(5).getInt64()));
  if (!tcp) {
    host.username = optional_text(q, 6);
    const auto auth = optional_text(q, 7);
    host.auth_type = auth == "key" ? ipc::HostAuthType::Key : ipc::HostAuthType::Password;
  }
  host.socket_path = optional_text(q, 8);
  host.runtime_preference = optional_text(q, 9).value_or("auto");
  host.host_key_algorithm = optional_text(q, 10);
  host.host_key_fingerprint = optional_text(q, 11);
  host.created_at = optional_text(q, 12);
  return host;
}

void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value) {
  if (value) {
    q.bind(index, *value);
  } else {
    q.bind(index);
  }
}

// ?2.. ?12 of the insert and the update: the validated values in column order.
void bind_host_values(SQLite::Statement& q, const ValidatedHost& host) {
  q.bind(2, host.label);
  q.bind(3, host.icon);
  q.bind(4, host.connection_type == ipc::HostConnectionType::Tcp ? "tcp" : "ssh");
  q.bind(5, host.address);
  q.bind(6, static_cast<std::int64_t>(host.port));
  q.bind(7, host.username);
  q.bind(8, host.auth_type);
  bind_optional(q, 9, host.socket_path);
  q.bind(10, host.runtime_preference);
  bind_optional(q, 11, host.host_key_algorithm);
  bind_optional(q, 12, host.host_key_fingerprint);
}

ValidatedHost validated(ipc::HostFields fields, bool credential_required) {
  ValidationResult result = validate_host_input(std::move(fields), credential_required);
  if (!result.host) throw HostCrudError(Kind::InvalidInput, std::move(result.message));
  return std::move(*result.host);
}

// The store's failure as this module reports it.
HostCrudError credential_failure(const HostResolveError& e) { return HostCrudError(Kind::CredentialStore, e.what()); }

// Runs one statement of the caller's; its database failure is Db.
template <class F>
auto with_db(F&& f) {
  try {
    return f();
  } catch (const SQLite::Exception& e) {
    throw HostCrudError(Kind::Db, e.what());
  }
}

int delete_row(SQLite::Database& db, const std::string& id) {
  SQLite::Statement q(db, "DELETE FROM ssh_connections WHERE id = ?1");
  q.bind(1, id);
  return q.exec();
}

void warn_undo_failed(const std::string& id, const char* step, const std::exception& e) {
  platform::module_logger("core.host_crud")->warn("{} failed; host_id={} error={}", step, id, e.what());
}

// Whether how the engine is reached changed: the statistics kept for the
// host then describe another engine.
bool connection_changed(const HostSummary& old, const ValidatedHost& now) {
  return old.connection_type != now.connection_type || old.address != now.address || old.port != now.port ||
         old.socket_path != now.socket_path || old.runtime_preference != now.runtime_preference ||
         old.username.value_or("") != now.username;
}

// What update_host found stored before it rotated the secret: undo puts it
// back (or removes the new one when there was none).
struct RotatedSecret {
  std::optional<std::string> previous;
};

void restore_host_credential(HostCredentialStore& store, const std::string& id, const RotatedSecret& rotated) {
  try {
    if (rotated.previous) {
      store.replace_host_credential(id, *rotated.previous);
    } else {
      store.delete_host_credential(id);
    }
  } catch (const HostResolveError& e) {
    // The update's own failure is what the caller hears about; a failed
    // undo leaves the secret that the rotation stored.
    warn_undo_failed(id, "restore of the previous host credential", e);
  }
}

class StoreChoice {
 public:
  StoreChoice(SQLite::Database& db, HostCredentialStore* given) : fallback_(db), store_(given ? given : &fallback_) {}
  HostCredentialStore& operator*() { return *store_; }

 private:
  host_resolver::DbHostCredentialStore fallback_;
  HostCredentialStore* store_;
};

}  // namespace

HostCrudError::HostCrudError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)), display_(kind_ == Kind::NotFound ? "host " + text_ + " not found" : text_) {}

std::vector<HostSummary> list_hosts(SQLite::Database& db) {
  return with_db([&] {
    db::ReusedStatement q(db, std::string("SELECT ") + kProfileColumns + " FROM ssh_connections ORDER BY created_at, id");
    std::vector<HostSummary> hosts;
    while (q->executeStep()) hosts.push_back(map_host_profile_row(*q));
    return hosts;
  });
}

HostSummary get_host(SQLite::Database& db, const std::string& host_id) {
  std::optional<HostSummary> host = with_db([&] {
    db::ReusedStatement q(db, std::string("SELECT ") + kProfileColumns + " FROM ssh_connections WHERE id = ?1");
    q->bind(1, host_id);
    return q->executeStep() ? std::optional(map_host_profile_row(*q)) : std::nullopt;
  });
  if (!host) throw HostCrudError(Kind::NotFound, host_id);
  return std::move(*host);
}

HostSummary insert_host(SQLite::Database& db, HostCredentialStore* credentials, ipc::CreateHostParams params) {
  const ValidatedHost host = validated(std::move(params), true);
  const std::string id = host_resolver::random_uuid_v4();
  with_db([&] {
    SQLite::Statement q(db,
                        "INSERT INTO ssh_connections (id, label, icon, connection_type, address, port, username, "
                        "auth_type, socket_path, runtime_preference, host_key_algorithm, host_key_fingerprint) VALUES "
                        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    q.bind(1, id);
    bind_host_values(q, host);
    q.exec();
  });
  if (host.connection_type == ipc::HostConnectionType::Ssh && host.credential) {
    StoreChoice store(db, credentials);
    try {
      (*store).replace_host_credential(id, platform::encode_base64(*host.credential));
    } catch (const HostResolveError& e) {
      try {
        delete_row(db, id);
      } catch (const SQLite::Exception& undo) {
        // The store's failure is the one reported; the row stays.
        warn_undo_failed(id, "removal of the host row without its credential", undo);
      }
      throw credential_failure(e);
    }
  }
  return get_host(db, id);
}

HostSummary update_host(SQLite::Database& db, HostCredentialStore* credentials, ipc::UpdateHostParams params) {
  const std::string id = params.id;
  const ValidatedHost host = validated(std::move(params), false);
  const HostSummary old = get_host(db, id);
  StoreChoice store(db, credentials);
  std::optional<RotatedSecret> rotated;
  if (host.connection_type == ipc::HostConnectionType::Ssh && host.credential) {
    try {
      rotated = RotatedSecret{(*store).load_host_credential(id)};
      (*store).replace_host_credential(id, platform::encode_base64(*host.credential));
    } catch (const HostResolveError& e) {
      throw credential_failure(e);
    }
  }
  int changed = 0;
  try {
    SQLite::Statement q(db,
                        "UPDATE ssh_connections SET label = ?2, icon = ?3, connection_type = ?4, address = ?5, port = "
                        "?6, username = ?7, auth_type = ?8, socket_path = ?9, runtime_preference = ?10, "
                        "host_key_algorithm = ?11, host_key_fingerprint = ?12, updated_at = CURRENT_TIMESTAMP WHERE id "
                        "= ?1");
    q.bind(1, id);
    bind_host_values(q, host);
    changed = q.exec();
  } catch (const SQLite::Exception& e) {
    if (rotated) restore_host_credential(*store, id, *rotated);
    throw HostCrudError(Kind::Db, e.what());
  }
  if (changed == 0) {
    if (rotated) restore_host_credential(*store, id, *rotated);
    throw HostCrudError(Kind::NotFound, id);
  }
  if (connection_changed(old, host)) container::HostStatsRegistry::instance().reset(id);
  if (host.connection_type == ipc::HostConnectionType::Tcp) {
    try {
      (*store).delete_host_credential(id);
    } catch (const HostResolveError& e) {
      throw credential_failure(e);
    }
  }
  return get_host(db, id);
}

void delete_host(SQLite::Database& db, HostCredentialStore* credentials, const std::string& host_id) {
  StoreChoice store(db, credentials);
  try {
    (*store).delete_host_credential(host_id);
  } catch (const HostResolveError& e) {
    throw credential_failure(e);
  }
  const int deleted = with_db([&] { return delete_row(db, host_id); });
  if (deleted == 0) throw HostCrudError(Kind::NotFound, host_id);
  container::HostStatsRegistry::instance().reset(host_id);
}

}  // namespace tidewharf::core::host_crud
