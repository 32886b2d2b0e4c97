#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/local_settings.hpp"
#include "ipc_types/host.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::host_resolver {

inline constexpr std::string_view kLocalHostId = "LOCALHOST";

struct LocalTarget {
  std::string id{kLocalHostId};
  std::string label = "Localhost";
  PersistedLocalSettings settings;
};

// A saved host whose engine API is reached directly; address is "host:port"
// (an address holding a colon bracketed: "[fe80::1]:2375").
struct TcpTarget {
  std::string id;
  std::string label;
  std::string address;
};

// A saved SSH host as stored. `credential` is the stored (Base64) secret: it
// never enters a message or a log.
struct RemoteHostRow {
  std::string username;
  std::string address;
  std::string auth_type;
  std::string credential;
  std::optional<std::string> socket_path;
  std::optional<std::string> host_key_algorithm;
  std::optional<std::string> host_key_fingerprint;
  std::uint16_t port = 0;
  ipc::RuntimePreference runtime_preference = ipc::RuntimePreference::Auto;
};

struct RemoteTarget {
  std::string id;
  std::string label;
  RemoteHostRow row;
};

// What a host id names.
using HostTarget = std::variant<LocalTarget, TcpTarget, RemoteTarget>;

// The secrets of saved hosts, by host id. Failures are HostResolveError Db.
class HostCredentialStore {
 public:
  virtual ~HostCredentialStore() = default;
  virtual std::optional<std::string> load_host_credential(const std::string& host_id) = 0;
  // Afterwards the host has exactly this one credential; on failure it keeps
  // the one it had.
  virtual void replace_host_credential(const std::string& host_id, const std::string& credential) = 0;
  virtual void delete_host_credential(const std::string& host_id) = 0;
};

// The store over table ssh_credentials of one connection. Texts are sealed
// at rest under the key of `key_dir` (platform::protect_secret); without one
// it is the folder of the database file, the data folder. A stored text
// that is not sealed (written before sealing) is read as it is.
class DbHostCredentialStore final : public HostCredentialStore {
 public:
  explicit DbHostCredentialStore(SQLite::Database& db);
  DbHostCredentialStore(SQLite::Database& db, std::filesystem::path key_dir)
      : db_(&db), key_dir_(std::move(key_dir)) {}
  std::optional<std::string> load_host_credential(const std::string& host_id) override;
  void replace_host_credential(const std::string& host_id, const std::string& credential) override;
  void delete_host_credential(const std::string& host_id) override;

 private:
  SQLite::Database* db_;
  std::filesystem::path key_dir_;
};

// The target of a host id. "LOCALHOST" reads the local settings from the
// data folder and never touches the database; any other id is a saved host.
// Throws HostResolveError (Db for the store, Other for the local settings).
HostTarget load_host_connection(const std::filesystem::path& data_dir, SQLite::Database& db,
                                const std::string& host_id, HostCredentialStore& credentials);
HostTarget load_host_connection_from_db(const std::filesystem::path& data_dir, SQLite::Database& db,
                                        const std::string& host_id);

// Whether `host_id` names a saved host ("LOCALHOST" always does). Throws
// HostResolveError Db when the store cannot be read.
bool saved_host_exists(SQLite::Database& db, const std::string& host_id);

// The host's label; the id itself when there is no such host.
std::string query_host_label(SQLite::Database& db, const std::string& host_id);

// "auto" (also for NULL), "docker" or "podman", exactly; else Db
// "invalid remote runtime_preference '...'".
ipc::RuntimePreference parse_runtime_preference(const std::optional<std::string>& text);

// (algorithm, fingerprint) when both are stored.
std::optional<std::pair<std::string, std::string>> host_key_pair_of(const RemoteHostRow& row);

// "address:port" of a TCP host; an address holding a colon is bracketed
// unless it already starts with "[".
std::string tcp_endpoint_text(const std::string& address, std::uint16_t port);

// Tcp with the host id and the address as an engine URL.
DockerClient resolve_tcp_host_endpoint(const std::string& host_id, const std::string& address);

}  // namespace tidewharf::core::host_resolver
