/*
 * Qualifies the local Docker engine, publishes it to the proxy as the target source, and stores,
 * lists and deletes the domains that lead to its containers. Creation asks the engine everything
 * first, then takes the local-domain guard, writes the row, reads the whole list again and passes
 * list and guard together to the proxy refresh. Deletion follows the same write, re-read and
 * refresh order. Database handles live in short scopes, so none is open across a co_await.
 */
#include "gui/commands/local_domain/local_domain.hpp"

#include <functional>
#include <stdexcept>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine_cache/engine_cache.hpp"
#include "core/error/docker_error.hpp"
#include "core/host_resolver/call_engine.hpp"
#include "core/host_resolver/engine_kind.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/host_resolver/tcp_address.hpp"
#include "core/local_domain/container_service.hpp"
#include "core/local_domain/repository.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_step.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/ipc/context.hpp"
#include "gui/ipc/wsl_operations.hpp"
#include "gui/services/image_upgrade/host.hpp"
#include "gui/state/state_services.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
namespace ld = core::local_domain;
using core::error::CommandError;
using core::error::DockerError;

namespace {

constexpr const char* kNotDesktopLocalHost = "Local Domains require the desktop local Host";
constexpr const char* kNotLoopbackEngine = "Local Domains require a loopback-reachable local Docker Host";

bool connection_type_qualifies(const hr::PersistedLocalSettings& settings) {
  switch (settings.local_connection_type) {
    case hr::LocalConnectionType::Socket:
    case hr::LocalConnectionType::Wsl2:
      return true;
    case hr::LocalConnectionType::Tcp:
      return settings.tcp_address && hr::url_host_is_local(*settings.tcp_address);
    default:
      return false;
  }
}

// The local host's record, read through the caller's connection.
hr::HostTarget resolve_host_record(const shell::AppHandle& app, SQLite::Database& db) {
  try {
    return services::image_upgrade::load_host_target(app, db, std::string(hr::kLocalHostId));
  } catch (const services::image_upgrade::HostTargetError& e) {
    // resolve_local_docker_target empties the target source when it catches a CommandError, so the
    // failure has to leave here as one.
    throw CommandError::other(e.what());
  }
}

// Resolves the target to a connection with an engine cache that lives only for this call. The
// cache, handle and context are locals that the resolver reaches through pointers and references,
// so they must stay in this frame until the co_await below is over.
asio::awaitable<hr::CallEngine> local_host_context(const std::shared_ptr<shell::AppHandle>& app,
                                                   const state::AppState& state, const hr::HostTarget& target) {
  // A handle of its own, unchecked: the version request below is the check,
  // under its own limit.
  core::engine_cache::EngineCache engines;
  const hr::AppHandle handle{[app] { return app->app_data_dir(); }, &engines};
  ipc::GuiExecutionContext context{.app = app, .state = state, .wsl = ipc::desktop_wsl_operations()};
  // Ignores the path it is given and builds the environment from `context`, held by reference.
  const std::function<hr::HostResolverEnv(const std::filesystem::path&)> make_env =
      [&context](const std::filesystem::path&) { return ipc::gui_resolver_env(context); };
  std::optional<std::string> failure;
  try {
    hr::CallEngine call = co_await hr::resolve_host_for_image_upgrade(handle, target, make_env);
    co_return call;
  } catch (const hr::CallEngineError& e) {
    failure = e.what();
  }
  throw CommandError::other(*failure);
}

// The engine's version answer within the limit; the request is cancelled
// when the limit passes.
asio::awaitable<nlohmann::json> verified_version(core::engine::EngineClient& engine) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, kLocalEngineVerifyLimit);
  std::optional<DockerError> failed;
  try {
    const std::string target = "/version";
    // The result is a variant: index 0 holds the reply, index 1 means the timer won. The side
    // still running is cancelled, and its end is awaited too, before this expression finishes.
    auto woke = co_await (engine.get_json(target) || timer.async_wait(asio::use_awaitable));
    if (woke.index() == 1) throw CommandError::other("Local Docker Engine verification timed out");
    co_return std::get<0>(std::move(woke));
  } catch (const core::engine::EngineError& e) {
    failed = e;
  }
  throw CommandError(std::move(*failed));
}

std::optional<hr::EngineVersionAnswer> version_answer_of(const nlohmann::json& reply) {
  try {
    return json::read_value<hr::EngineVersionAnswer>(reply);
  } catch (const std::exception&) {
    // An answer of another shape says nothing of the engine; the endpoint
    // text decides then.
    return std::nullopt;
  }
}

// Narrows down step by step: the host record, its stored settings, the resolved connection and at
// last the engine's own version answer. The cheap checks come first, so a colima setting is
// refused without a connection being resolved.
asio::awaitable<std::shared_ptr<core::engine::EngineClient>> qualify_local_engine(
    const std::shared_ptr<shell::AppHandle>& app, const state::AppState& state) {
  hr::HostTarget target;
  {
    SQLite::Database db = state::open_gui_database(*app);
    target = resolve_host_record(*app, db);
  }
  const auto* local = std::get_if<hr::LocalTarget>(&target);
  if (!local || local->id != hr::kLocalHostId) throw CommandError::other(kNotDesktopLocalHost);
  const hr::PersistedLocalSettings settings = local->settings;
  if (!connection_type_qualifies(settings)) throw CommandError::other(kNotLoopbackEngine);
  hr::CallEngine call = co_await local_host_context(app, state, target);
  if (call.host_id != hr::kLocalHostId) throw CommandError::other(kNotDesktopLocalHost);
  // The settings tell what was asked for and the client what the resolver arrived at. Both must
  // agree: a Socket setting that resolved to a Tcp client is refused here.
  if (!client_matches_local_connection(settings, call.client)) throw CommandError::other(kNotLoopbackEngine);
  auto engine = std::make_shared<core::engine::EngineClient>(call.engine);
  // Wsl2 ends here, without a version request, runtime detection or a stored runtime context.
  if (settings.local_connection_type == hr::LocalConnectionType::Wsl2) co_return engine;

  const std::string endpoint = hr::docker_client_endpoint(call.client);
  const nlohmann::json version = co_await verified_version(*engine);
  hr::RuntimeContext context =
      hr::detect_runtime_context(settings.runtime_preference, endpoint, version_answer_of(version), true);
  // Read now because `context` is moved into the store below.
  const hr::EngineKind kind = hr::engine_kind_of(context.detected_kind);
  std::string key = state::docker_client_key(call.client);
  // Stored before the engine kind is judged, so a Podman engine is refused and its detected kind
  // is still on record for this client.
  co_await state::store_runtime_context(state, std::move(key), std::move(context));
  if (kind != hr::EngineKind::Docker) throw CommandError::other("Local Domains require the Docker Engine");
  co_return engine;
}

// The engine's inspection of the container; its failure as DockerApiError.
asio::awaitable<nlohmann::json> inspect_for_creation(core::engine::EngineClient& engine, const std::string& name) {
  auto inspecting = core::engine::inspect_container_raw(engine, name);
  auto inspected = engine_command_step(std::move(inspecting));
  co_return co_await std::move(inspected);
}

// Without domains the text is an empty JSON array, not null.
std::string records_json(const std::vector<ld::LocalDomain>& domains) {
  std::vector<ld::LocalDomainRecord> records;
  records.reserve(domains.size());
  for (const auto& d : domains) records.push_back(ld::to_local_domain_record(d));
  return json::to_text(records);
}

}  // namespace

// The checks run left to right, so the url is dereferenced only once the kind is known to be Tcp.
// Tcp goes by the address and pays no heed to the client's name, while Socket and Wsl2 insist on
// the local host's id.
bool client_matches_local_connection(const hr::PersistedLocalSettings& settings, const hr::DockerClient& client) {
  using Kind = hr::DockerClient::Kind;
  switch (settings.local_connection_type) {
    case hr::LocalConnectionType::Socket:
      return client.kind() == Kind::Local && client.name() == hr::kLocalHostId;
    case hr::LocalConnectionType::Tcp:
      return client.kind() == Kind::Tcp && hr::url_host_is_local(*client.url());
    case hr::LocalConnectionType::Wsl2:
      return client.kind() == Kind::Wsl2 && client.name() == hr::kLocalHostId;
    default:
      return false;
  }
}

CommandError local_domain_command_error(std::string_view context, const ld::LocalDomainError& error) {
  switch (error.kind()) {
    case ld::LocalDomainError::Kind::DomainTaken:
      return CommandError(CommandError::Kind::Conflict, error.what());
    case ld::LocalDomainError::Kind::Database:
      return CommandError::other(std::string(context) + ": " + error.what());
    default:
      return CommandError::other(error.what());
  }
}

asio::awaitable<void> set_target_source(local_domain_proxy::LocalDomainProxy& proxy,
                                              std::shared_ptr<core::engine::EngineClient> engine) {
  auto inspector = std::make_shared<local_domain_proxy::EngineContainerInspector>(std::move(engine));
  // Declared before the lock so that it is destroyed after it: the previous inspector, and with it
  // perhaps the last reference to its engine, is let go once the lock is free. Swapping the two
  // declarations would run that teardown under the lock.
  std::optional<local_domain_proxy::ProxyTargetSource> old;
  auto write = co_await proxy.target_source->mutex.lock();
  old = std::exchange(proxy.target_source->value,
                      local_domain_proxy::ProxyTargetSource{std::string(hr::kLocalHostId), std::move(inspector)});
}

asio::awaitable<void> clear_target_source(local_domain_proxy::LocalDomainProxy& proxy) {
  // Stands ahead of the lock for the same reason as in set_target_source.
  std::optional<local_domain_proxy::ProxyTargetSource> old;
  auto write = co_await proxy.target_source->mutex.lock();
  old = std::exchange(proxy.target_source->value, std::nullopt);
}

asio::awaitable<std::shared_ptr<core::engine::EngineClient>> resolve_local_docker_target(
    const std::shared_ptr<shell::AppHandle>& app, const state::AppState& state) {
  // C++ allows no co_await inside a catch handler, so the error is copied out and the clearing
  // waits until the handler has ended. The copy is thrown only after the slot is empty, so a
  // caller that sees the failure finds no old engine still published.
  std::optional<CommandError> failed;
  std::shared_ptr<core::engine::EngineClient> engine;
  try {
    engine = co_await qualify_local_engine(app, state);
  } catch (const CommandError& e) {
    failed = e;
  }
  if (failed) {
    co_await clear_target_source(*state.local_domain_proxy);
    throw *failed;
  }
  co_await set_target_source(*state.local_domain_proxy, engine);
  co_return engine;
}

asio::awaitable<ld::LocalDomainRecord> create_local_domain_flow(const LocalDomainCreateRequest& request,
                                                                const std::shared_ptr<shell::AppHandle>& app,
                                                                const state::AppState& state) {
  // An exact comparison: "localhost" in lower case is refused. It comes before the engine is
  // qualified, so a wrong host id leaves the current target source as it is.
  if (request.host_id != hr::kLocalHostId) {
    throw CommandError::other("Local Domains are limited to the local Docker Host");
  }
  // The engine is qualified anew for each creation. A failure here also takes the target away from
  // the domains already stored.
  std::shared_ptr<core::engine::EngineClient> engine = co_await resolve_local_docker_target(app, state);
  const nlohmann::json inspect = co_await inspect_for_creation(*engine, request.container_name);
  const auto service = ld::resolve_container_service(inspect, request.container_port, request.protocol);
  if (const auto* error = std::get_if<ld::ContainerServiceError>(&service)) {
    throw CommandError::other(std::string(ld::container_service_error_message(*error)));
  }
  // Taken after the engine requests, so the guard is not held while the engine is slow to answer.
  // From here it covers the insert, the re-read and the hand-over to the refresh.
  state::LocalDomainGuard section = co_await state::local_domain_state_read(state);
  std::optional<ld::LocalDomain> stored;
  std::vector<ld::LocalDomain> all;
  {
    SQLite::Database db = state::open_gui_database(*app);
    stored = local_domain_step("create local domain", [&] {
      return ld::insert_local_domain(db, request.host_id, request.container_name, request.subdomain,
                                     request.container_port, request.protocol);
    });
    // The insert is done by now. If this read fails, the command reports an error and skips the
    // refresh, but the new row stays in the table.
    all = local_domain_step("refresh local domain registry", [&] { return ld::list_local_domains_ordered(db); });
  }
  // The guard travels with the list, so it is not released between reading the rows and handing
  // them to the proxy.
  co_await state::refresh_local_domain_proxy(std::move(all), std::move(section));
  co_return ld::to_local_domain_record(*stored);
}

namespace local_domain_wrappers {

asio::awaitable<std::string> create_local_domain(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  LocalDomainCreateRequest request;
  request.host_id = required_arg<std::string>(args, inv.name(), "hostId");
  request.container_name = required_arg<std::string>(args, inv.name(), "containerName");
  request.subdomain = required_arg<std::string>(args, inv.name(), "subdomain");
  // Reading the port as uint16_t bounds it to 0..65535, so 70000 and -1 are refused before the
  // flow starts. Port 0 passes here and fails later, when the container's service is looked up.
  request.container_port = required_arg<std::uint16_t>(args, inv.name(), "containerPort");
  request.protocol = required_arg<std::string>(args, inv.name(), "protocol");
  const ld::LocalDomainRecord record = co_await create_local_domain_flow(request, ctx.app, ctx.state);
  co_return json::to_text(record);
}

asio::awaitable<std::string> list_local_domains(const CommandContext& ctx, Invocation&) {
  // Runs ahead of the query so that the list shows rows the migration has finished. A migration
  // that throws fails the listing as well.
  co_await migrate_legacy_local_domains(ctx.app, ctx.state);
  SQLite::Database db = state::open_gui_database(*ctx.app);
  const auto domains = local_domain_step("list local domains", [&] { return ld::list_local_domains_ordered(db); });
  co_return records_json(domains);
}

asio::awaitable<std::string> list_container_local_domains(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto host_id = required_arg<std::string>(args, inv.name(), "hostId");
  const auto container_name = required_arg<std::string>(args, inv.name(), "containerName");
  // Comes after the arguments are read, so a call with a bad argument fails before it migrates
  // anything.
  co_await migrate_legacy_local_domains(ctx.app, ctx.state);
  SQLite::Database db = state::open_gui_database(*ctx.app);
  const auto domains = local_domain_step(
      "list container local domains", [&] { return ld::list_local_domains_for_container(db, host_id, container_name); });
  co_return records_json(domains);
}

// Deletes by id under the guard, then re-reads and refreshes as the creation does. An unknown id
// takes the same path: nothing is removed, the proxy is still refreshed and the answer is the
// same. No engine is asked, so deletion works while Docker is down.
asio::awaitable<std::string> delete_local_domain(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  state::LocalDomainGuard section = co_await state::local_domain_registry_handle(ctx.state);
  std::vector<ld::LocalDomain> all;
  {
    SQLite::Database db = state::open_gui_database(*ctx.app);
    local_domain_step("delete local domain", [&] { ld::delete_local_domain_by_id(db, id); });
    all = local_domain_step("refresh local domain registry", [&] { return ld::list_local_domains_ordered(db); });
  }
  co_await state::refresh_local_domain_proxy(std::move(all), std::move(section));
  // This is JSON text already, so the front-end receives null and not a string.
  co_return "null";
}

}  // namespace local_domain_wrappers

}  // namespace tidewharf::gui::commands
