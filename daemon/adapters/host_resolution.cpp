#include "daemon/adapters/host_resolution.hpp"

#include <SQLiteCpp/Database.h>

#include <optional>
#include <utility>

#include "core/async/blocking.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/worker.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/image_upgrade/error.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using core::rpc::RpcDispatchError;

// The database file could not be opened or set up. Kept apart from the
// lookup's own Db errors, which mean the host has no usable record.
struct AppDbUnavailable : std::exception {
  explicit AppDbUnavailable(hr::HostResolveError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error.what(); }
  hr::HostResolveError error;
};

// A connection of one look-up alone; AppDbUnavailable when the file cannot
// be opened or set up.
SQLite::Database open_own_connection(const std::filesystem::path& data_dir) {
  try {
    SQLite::Database db = core::db::open_connection(data_dir / core::db::kDatabaseFileName);
    // Another connection of the daemon may be writing (a fleet round's
    // projection, a saved host's credential): wait for it rather than take
    // a moment's lock for a host that cannot be read.
    db.setBusyTimeout(static_cast<int>(core::db::kBusyTimeout.count()));
    db.exec("PRAGMA foreign_keys = ON");
    return db;
  } catch (const std::exception& e) {
    throw AppDbUnavailable(hr::HostResolveError::db(std::string("open app db: ") + e.what()));
  }
}

// Runs on the look-up pool (never behind file work on the blocking pool:
// nearly every call waits for this); the connection never leaves this call.
hr::HostTarget load_from_own_connection(const std::filesystem::path& data_dir, const std::string& host_id) {
  SQLite::Database db = open_own_connection(data_dir);
  return hr::load_host_connection_from_db(data_dir, db, host_id);
}

// The record, with AppDbUnavailable left for the caller to tell apart.
asio::awaitable<hr::HostTarget> load_record(const DaemonContext& daemon, std::string host_id) {
  auto work = [dir = daemon.data_dir(), id = std::move(host_id)] { return load_from_own_connection(dir, id); };
  hr::HostTarget record = co_await core::async::run_lookup(std::move(work));
  co_return record;
}

const std::string& record_id(const hr::HostTarget& record) {
  return std::visit([](const auto& target) -> const std::string& { return target.id; }, record);
}

asio::awaitable<hr::CallEngine> resolve_record(const DaemonContext& daemon, const hr::HostTarget& record,
                                               bool wsl2_lookup_only) {
  DaemonShared& shared = daemon.shared();
  hr::DockerClient client = co_await hr::resolve_host_client(record, shared.host_providers, wsl2_lookup_only);
  core::engine::EngineClient engine = co_await shared.engine_clients.cached_engine_client(client);
  co_return hr::CallEngine{std::move(engine), record_id(record), std::move(client)};
}

}  // namespace

asio::awaitable<hr::HostTarget> open_db_and_load_host(const DaemonContext& daemon, std::string host_id) {
  std::optional<hr::HostResolveError> unavailable;
  try {
    hr::HostTarget record = co_await load_record(daemon, std::move(host_id));
    co_return record;
  } catch (const AppDbUnavailable& e) {
    unavailable = e.error;
  }
  throw *unavailable;
}

asio::awaitable<bool> host_is_saved(const DaemonContext& daemon, std::string host_id) {
  std::optional<hr::HostResolveError> unavailable;
  try {
    auto work = [dir = daemon.data_dir(), id = std::move(host_id)] {
      SQLite::Database db = open_own_connection(dir);
      return hr::saved_host_exists(db, id);
    };
    const bool saved = co_await core::async::run_lookup(std::move(work));
    co_return saved;
  } catch (const AppDbUnavailable& e) {
    unavailable = e.error;
  }
  throw *unavailable;
}

RpcDispatchError daemon_rpc_error_from_host_error(const hr::HostResolveError& e) {
  if (e.kind() == hr::HostResolveError::Kind::Db) return RpcDispatchError::unknown_host();
  return RpcDispatchError::other(e.what());
}

asio::awaitable<hr::CallEngine> resolve_host_client_for_rpc(const DaemonContext& daemon, std::string host_id) {
  std::optional<RpcDispatchError> failed;
  try {
    hr::HostTarget record = co_await load_record(daemon, std::move(host_id));
    hr::CallEngine engine = co_await resolve_record(daemon, record, false);
    co_return engine;
  } catch (const AppDbUnavailable& e) {
    failed = RpcDispatchError::other(e.error.what());
  } catch (const hr::HostResolveError& e) {
    failed = daemon_rpc_error_from_host_error(e);
  }
  throw *failed;
}

asio::awaitable<hr::CallEngine> resolve_host_via_db(const DaemonContext& daemon, hr::HostTarget record) {
  hr::CallEngine engine = co_await resolve_record(daemon, record, true);
  co_return engine;
}

core::image_upgrade::ImageUpgradeError upgrade_host_error(const hr::HostResolveError& e) {
  return core::image_upgrade::ImageUpgradeError::other(e.what());
}

asio::awaitable<hr::HostTarget> load_host_record_for_upgrade(const DaemonContext& daemon, std::string host_id) {
  const std::string worker_prefix = "host target db worker: ";
  if (!daemon.db()) throw core::image_upgrade::ImageUpgradeError::other(worker_prefix + "database worker unavailable");
  std::optional<core::image_upgrade::ImageUpgradeError> failed;
  try {
    auto job = daemon.db()->run([dir = daemon.data_dir(), id = std::move(host_id)](SQLite::Database& db) {
      return hr::load_host_connection_from_db(dir, db, id);
    });
    hr::HostTarget record = co_await std::move(job);
    co_return record;
  } catch (const core::db::DbWorkerError& e) {
    failed.emplace(core::image_upgrade::ImageUpgradeError::other(worker_prefix + e.what()));
  } catch (const hr::HostResolveError& e) {
    failed.emplace(upgrade_host_error(e));
  }
  throw *failed;
}

}  // namespace tidewharf::daemon::adapters
