/*
 * Runs saved-host requests as jobs on the database worker and turns the results into JSON. The
 * request moves into the job, where a visit picks the list, insert, update or delete call, and one
 * JSON value travels back to the coroutine. After a successful update or delete the coroutine also
 * retires that host's SSH forwards before it answers. Failures of the host operations and of the
 * worker leave as RpcDispatchError.
 */
#include "daemon/adapters/hosts.hpp"

#include <SQLiteCpp/Database.h>

#include "core/db/worker.hpp"
#include "core/host_crud/host_crud.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "daemon/adapters/ssh_forward.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace crud = core::host_crud;
using core::rpc::HostRpcRequest;
using core::rpc::RpcDispatchError;
using Json = nlohmann::json;

// Two kinds get a status and code of their own; any other kind, including one added later, falls
// to the general error until it has a case here.
RpcDispatchError host_api_error(const crud::HostCrudError& e) {
  switch (e.kind()) {
    case crud::HostCrudError::Kind::InvalidInput: return RpcDispatchError::semantic(400, "host_invalid_input", e.text());
    case crud::HostCrudError::Kind::NotFound: return RpcDispatchError::semantic(404, "host_not_found", e.what());
    default: return RpcDispatchError::other(e.what());
  }
}

Json summaries(const std::vector<ipc::HostSummary>& hosts) {
  Json out = Json::array();
  for (const auto& h : hosts) out.push_back(ipc::serialize_host_summary(h));
  return out;
}

// One host operation on the worker, with the store over its connection.
Json run_host_operation(SQLite::Database& db, const std::filesystem::path& key_dir, HostRpcRequest request) {
  core::host_resolver::DbHostCredentialStore store(db, key_dir);
  return std::visit(
      [&](auto& r) -> Json {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, HostRpcRequest::List>) {
          return summaries(crud::list_hosts(db));
        } else if constexpr (std::is_same_v<R, HostRpcRequest::Create>) {
          return ipc::serialize_host_summary(crud::insert_host(db, &store, std::move(r.params)));
        } else if constexpr (std::is_same_v<R, HostRpcRequest::Update>) {
          return ipc::serialize_host_summary(crud::update_host(db, &store, std::move(r.params)));
        } else {
          crud::delete_host(db, &store, r.params.host_id);
          // A delete has no summary to give, so it answers JSON null.
          return nullptr;
        }
      },
      request.value);
}

// The saved host an update or delete changes; none for the others.
std::optional<std::string> changed_host(const HostRpcRequest& request) {
  // The result owns its string, so the id outlives the request it was read from.
  if (const auto* update = std::get_if<HostRpcRequest::Update>(&request.value)) return update->params.id;
  if (const auto* removal = std::get_if<HostRpcRequest::Delete>(&request.value)) return removal->params.host_id;
  return std::nullopt;
}

}  // namespace

asio::awaitable<Json> dispatch_hosts(const DaemonContext& daemon, HostRpcRequest request) {
  try {
    // Thrown inside the try, so a daemon without a database answers with the same "host db worker:
    // " prefix as a failing worker.
    if (!daemon.db()) throw core::db::DbWorkerError();
    // Read before the next statement, which moves the request into the job.
    const std::optional<std::string> changed = changed_host(request);
    // Built outside the co_await: GCC 12 mishandles temporaries inside one.
    auto op = daemon.db()->run([key_dir = daemon.data_dir(), request = std::move(request)](SQLite::Database& db) mutable {
      return run_host_operation(db, key_dir, std::move(request));
    });
    // A job that throws leaves from here, so a failed update or delete retires no forward.
    Json answer = co_await std::move(op);
    // Once the change is stored: a forward the host's earlier settings
    // admitted carries none of its calls any more.
    if (changed) co_await retire_saved_host_forwards(daemon.shared(), *changed);
    co_return answer;
  } catch (const crud::HostCrudError& e) {
    throw host_api_error(e);
  } catch (const core::db::DbWorkerError& e) {
    throw RpcDispatchError::other(std::string("host db worker: ") + e.what());
  }
}

}  // namespace tidewharf::daemon::adapters
