#pragma once

// The saved hosts behind the host methods: one row per host in
// ssh_connections and its secret, through a credential store, in
// ssh_credentials. No operation opens a transaction: one that touches both
// tables undoes its own earlier step when a later one fails.

#include <exception>
#include <string>
#include <vector>

#include "core/host_crud/validate.hpp"
#include "core/host_resolver/host_store.hpp"
#include "ipc_types/host.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::host_crud {

class HostCrudError : public std::exception {
 public:
  enum class Kind { InvalidInput, NotFound, Db, CredentialStore };
  HostCrudError(Kind kind, std::string text);
  Kind kind() const { return kind_; }
  // The validator's message, the host id, or the failure's text.
  const std::string& text() const { return text_; }
  // NotFound reads "host <id> not found"; the others their text.
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
  std::string display_;
};

using ipc::HostSummary;
using host_resolver::HostCredentialStore;

// Ordered by created_at, then id.
std::vector<HostSummary> list_hosts(SQLite::Database& db);
HostSummary get_host(SQLite::Database& db, const std::string& host_id);

// `credentials` null: the default store over `db`. A TCP host keeps no
// secret (one given is dropped); the stored secret is the Base64 of the
// given text. Throw HostCrudError.
HostSummary insert_host(SQLite::Database& db, HostCredentialStore* credentials, ipc::CreateHostParams params);
// An absent credential keeps the stored one; a host turned TCP loses it.
// A change of how the engine is reached resets the host's statistics entry.
HostSummary update_host(SQLite::Database& db, HostCredentialStore* credentials, ipc::UpdateHostParams params);
void delete_host(SQLite::Database& db, HostCredentialStore* credentials, const std::string& host_id);

}  // namespace tidewharf::core::host_crud
