/*
 * Answers the three fleet requests from the database and turns failures into RpcDispatchError.
 * dispatch_fleet checks that a worker exists, then picks one helper by the request's variant
 * alternative. Each helper hands the worker a job that receives the connection, and awaits its
 * result. The two listing helpers build their JSON inside the job, so only finished JSON comes
 * back from it.
 */
#include "daemon/adapters/fleet.hpp"

#include <SQLiteCpp/Database.h>

#include "core/db/worker.hpp"
#include "core/fleet/catalog.hpp"
#include "core/fleet/projection.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace fleet = core::fleet;
using core::rpc::FleetRpcRequest;
using core::rpc::RpcDispatchError;
using Json = nlohmann::json;

asio::awaitable<Json> fleet_hosts(core::db::DbWorker& db) {
  try {
    auto op = db.run([](SQLite::Database& c) {
      Json out = Json::array();
      for (const auto& row : fleet::query_fleet_host_catalog(c)) {
        out.push_back(ipc::serialize_fleet_host(fleet::fleet_host_from_row(row)));
      }
      return out;
    });
    Json hosts = co_await std::move(op);
    co_return hosts;
  } catch (const fleet::FleetCatalogError& e) {
    throw RpcDispatchError::other(std::string("fleet catalog: ") + e.what());
  } catch (const core::db::DbWorkerError& e) {
    throw RpcDispatchError::other(std::string("fleet catalog db worker: ") + e.what());
  }
}

asio::awaitable<Json> set_observed(core::db::DbWorker& db, ipc::FleetSetHostObservedParams params) {
  try {
    // The job holds its own copy of params, so it does not lean on this coroutine's frame while
    // the worker runs it.
    auto op = db.run([params](SQLite::Database& c) { return fleet::set_host_observed(c, params.host_id, params.observed); });
    co_await std::move(op);
    // Success carries no data: nullptr becomes the JSON value null.
    co_return nullptr;
  } catch (const fleet::FleetCatalogError& e) {
    switch (e.kind()) {
      case fleet::FleetCatalogError::Kind::HostNotFound:
        throw RpcDispatchError::semantic(404, "host_not_found", e.what());
      case fleet::FleetCatalogError::Kind::LocalhostAlwaysObserved:
        throw RpcDispatchError::semantic(400, "fleet_localhost_always_observed", e.what());
      default: throw RpcDispatchError::other(e.what());
    }
  } catch (const core::db::DbWorkerError& e) {
    throw RpcDispatchError::other(std::string("fleet catalog db worker: ") + e.what());
  }
}

asio::awaitable<Json> cached_snapshots(core::db::DbWorker& db) {
  try {
    auto op = db.run([](SQLite::Database& c) {
      Json out = Json::array();
      for (const auto& cached : fleet::scan_fleet_projection(c)) out.push_back(tidewharf::json::to_value(cached));
      return out;
    });
    Json rows = co_await std::move(op);
    co_return rows;
  } catch (const fleet::ProjectionError& e) {
    throw RpcDispatchError::other(std::string("fleet projection: ") + e.what());
  } catch (const core::db::DbWorkerError& e) {
    throw RpcDispatchError::other(std::string("fleet projection db worker: ") + e.what());
  }
}

}  // namespace

asio::awaitable<Json> dispatch_fleet(const DaemonContext& daemon, FleetRpcRequest request) {
  // The handle can be null, so this must come before the dereference below. The text has the same
  // prefix that fleet_hosts and set_observed give a worker error.
  if (!daemon.db()) throw RpcDispatchError::other("fleet catalog db worker: database worker stopped");
  core::db::DbWorker& db = *daemon.db();
  // request is a by-value parameter kept in the coroutine frame, so the pointer stays valid until
  // params is moved out.
  if (auto* set = std::get_if<FleetRpcRequest::SetObserved>(&request.value)) {
    Json done = co_await set_observed(db, std::move(set->params));
    co_return done;
  }
  if (std::holds_alternative<FleetRpcRequest::Hosts>(request.value)) {
    Json hosts = co_await fleet_hosts(db);
    co_return hosts;
  }
  // Whatever is neither SetObserved nor Hosts ends here; a new alternative needs its own test
  // above, or it would be answered with the snapshots.
  Json rows = co_await cached_snapshots(db);
  co_return rows;
}

}  // namespace tidewharf::daemon::adapters
