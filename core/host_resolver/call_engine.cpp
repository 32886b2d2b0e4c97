/*
 * Takes a host id or a host target to an engine client, ready for calls. The local id gets its
 * client straight from the context; any other id goes through the data folder, a database lookup
 * on a worker, resolution to a DockerClient and finally an engine handle from the cache. Each
 * stage turns the failures it expects into a CallEngineError, whose kind tells the caller how to
 * report them.
 */
#include "core/host_resolver/call_engine.hpp"

#include "core/db/gui_database.hpp"
#include "core/db/worker.hpp"
#include "core/error/command_error.hpp"

namespace tidewharf::core::host_resolver {
namespace {

using Kind = CallEngineError::Kind;

engine::EngineClient engine_for(engine_cache::EngineCache* engines, const DockerClient& client) {
  if (!engines) throw CallEngineError(Kind::Other, "engine handles unavailable");
  try {
    // Only a CommandError is translated; other exceptions from the cache pass through unchanged.
    return engines->docker_for_client(client);
  } catch (const error::CommandError& e) {
    throw CallEngineError(Kind::Command, e.what());
  }
}

// The saved host's target, read on a thread of its own (the connection is
// opened and used there only).
boost::asio::awaitable<HostTarget> look_up(const std::filesystem::path& data_dir, const std::string& host_id) {
  const std::filesystem::path db_path = data_dir / "tidewharf.db";
  // The optional lets the worker be built inside its own try block and still be alive for the
  // awaited job further down.
  std::optional<db::DbWorker> worker;
  try {
    worker.emplace([db_path] { return db::connect_gui_database(db_path); });
  } catch (const std::exception& e) {
    throw CallEngineError(Kind::Other, e.what());
  }
  try {
    // The job borrows data_dir and host_id by reference. This is sound only because the coroutine,
    // and the caller awaiting it, stay suspended until the job ends.
    auto job = worker->run([&](SQLite::Database& db) { return load_host_connection_from_db(data_dir, db, host_id); });
    auto target = co_await std::move(job);
    co_return target;
  } catch (const HostResolveError& e) {
    // A Db failure loses its text here and is reported as an unknown host.
    if (e.kind() == HostResolveError::Kind::Db) throw CallEngineError(Kind::UnknownHost, "");
    throw CallEngineError(Kind::Other, e.what());
  }
}

}  // namespace

boost::asio::awaitable<CallEngine> resolve_call_engine(const CallContext& context, const std::string& host_id) {
  if (host_id == kLocalHostId) {
    DockerClient client = context.local_client ? *context.local_client : default_local_client();
    // The engine has to be made before the next line moves client into the result.
    engine::EngineClient engine = engine_for(context.engines, client);
    co_return CallEngine{std::move(engine), host_id, std::move(client)};
  }
  if (!context.app) throw CallEngineError(Kind::Other, "app handle unavailable");
  std::filesystem::path data_dir;
  try {
    data_dir = context.app->app_data_dir();
  } catch (const std::exception& e) {
    throw CallEngineError(Kind::Other, e.what());
  }
  const HostTarget target = co_await look_up(data_dir, host_id);
  std::optional<DockerClient> client;
  try {
    auto resolved = co_await resolve_host_client(target, context.env);
    client = std::move(resolved);
  } catch (const HostResolveError& e) {
    if (e.kind() == HostResolveError::Kind::Db) throw CallEngineError(Kind::UnknownHost, "");
    throw CallEngineError(Kind::Other, e.what());
  }
  engine::EngineClient engine = engine_for(context.engines, *client);
  co_return CallEngine{std::move(engine), host_id, std::move(*client)};
}

boost::asio::awaitable<CallEngine> resolve_host_for_image_upgrade(
    const AppHandle& app, const HostTarget& target,
    const std::function<HostResolverEnv(const std::filesystem::path& db_path)>& make_env) {
  std::filesystem::path data_dir;
  try {
    data_dir = app.app_data_dir();
  } catch (const std::exception& e) {
    // The prefix is added on this path only; resolve_call_engine passes the same failure on with
    // its bare text.
    throw CallEngineError(Kind::Other, std::string("app_data_dir: ") + e.what());
  }
  const HostResolverEnv env = make_env(data_dir / "tidewharf.db");
  std::optional<DockerClient> client;
  try {
    auto resolved = co_await resolve_host_client(target, env);
    client = std::move(resolved);
  } catch (const HostResolveError& e) {
    // The caller already holds a target, so a Db failure is not turned into UnknownHost here and
    // keeps its text.
    throw CallEngineError(Kind::Other, e.what());
  }
  // The cache comes from the app handle here, whereas resolve_call_engine uses the one in its
  // context.
  engine::EngineClient engine = engine_for(app.engines, *client);
  std::string host_id = std::visit([](const auto& t) { return t.id; }, target);
  co_return CallEngine{std::move(engine), std::move(host_id), std::move(*client)};
}

}  // namespace tidewharf::core::host_resolver
