#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "ipc_types/host.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::host_resolver {

// The host key pinned for a saved host, as stored.
struct TrustedHostKey {
  std::string algorithm;
  std::string fingerprint;
  std::optional<std::string> trusted_at;  // "YYYY-MM-DD HH:MM:SS" (UTC) or none

  friend bool operator==(const TrustedHostKey&, const TrustedHostKey&) = default;
};

// The pin of the record's saved host (`connection_id`); none when the record
// names no saved host (the database is then not touched) or the host has no
// pin (either key column NULL). Throws error::CommandError Other "Failed to
// load SSH host key: " + the database's text.
std::optional<TrustedHostKey> load_trusted_host_key(SQLite::Database& db, const ipc::RemoteClientConfig& config);

// The write found no row with that id.
class NoRowsError : public std::runtime_error {
 public:
  NoRowsError() : std::runtime_error("Query returned no rows") {}
};

// Pins the key of the host, stored exactly as given, with the database's
// current UTC time. Throws NoRowsError, or the database's SQLite::Exception.
void store_trusted_host_key(SQLite::Database& db, const std::string& host_id, const std::string& algorithm,
                            const std::string& fingerprint);

// The checks of a key the user trusts, in this order. Throw
// error::CommandError Other "SSH host key algorithm is required" (blank
// algorithm) and "SSH host key fingerprint must use SHA256 format" ("SHA256:"
// followed by at least one character, none of them white space).
void validate_host_key_algorithm(const std::string& algorithm);
void validate_host_key_fingerprint(const std::string& fingerprint);

}  // namespace tidewharf::core::host_resolver
