/*
 * Turns legacy rows, which know only a host port, into rows that name a container port, and fills
 * the local domain registry from the database. The migration first asks the engine about each row,
 * then takes the local domain section, writes the answers and refreshes the proxy state. The
 * start-up runs that migration, logs its failure if there is one, and goes on to load the registry
 * from whatever rows the table then holds.
 */
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/client.hpp"
#include "core/engine/container_calls.hpp"
#include "core/error/core_api_error.hpp"
#include "core/local_domain/container_service.hpp"
#include "core/local_domain/repository.hpp"
#include "gui/commands/local_domain/local_domain.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace ld = core::local_domain;
using core::error::CommandError;

namespace {

const std::shared_ptr<spdlog::logger>& legacy_migration_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::local_domain");
  return log;
}

const std::shared_ptr<spdlog::logger>& startup_log() {
  static const auto log = platform::module_logger("tidewharf_lib");
  return log;
}

// What the engine said about one row, kept until the writes. An empty `service` sends the row to
// be chosen again.
struct LegacyOutcome {
  std::string id;
  std::optional<ld::IdentifiedService> service;
};

// The container port behind the row's old host port, or none.
asio::awaitable<std::optional<ld::IdentifiedService>> identify_legacy_service(core::engine::EngineClient& engine,
                                                                             const ld::LegacyLocalDomainRow& row) {
  // Only rows of the local host can be answered by the local engine. The comparison is exact, so
  // "localhost" gets no service either.
  if (row.host_id != "LOCALHOST") co_return std::nullopt;
  std::optional<nlohmann::json> inspect;
  try {
    auto inspected = core::engine::inspect_container_raw(engine, row.container_name);
    inspect = co_await std::move(inspected);
  } catch (const core::error::CoreApiError&) {
    // A container the engine cannot show (removed, engine gone, a name the
    // request path cannot carry) names no service: the row is to be chosen
    // again.
  }
  if (!inspect) co_return std::nullopt;
  co_return ld::match_legacy_container_service(*inspect, row.target_port);
}

}  // namespace

asio::awaitable<void> migrate_legacy_local_domains(const std::shared_ptr<shell::AppHandle>& app,
                                                   const state::AppState& state) {
  std::vector<ld::LegacyLocalDomainRow> legacy;
  bool any_ready = false;
  {
    // The scope closes the database before the engine is awaited.
    SQLite::Database db = state::open_gui_database(*app);
    legacy = local_domain_step("list legacy local domains", [&] { return ld::list_legacy_local_domains(db); });
    const auto all = local_domain_step("list local domains", [&] { return ld::list_local_domains_ordered(db); });
    for (const auto& d : all) any_ready = any_ready || std::holds_alternative<ld::Ready>(d.target);
  }
  // Ready rows alone are enough to go on and resolve the engine, although no row is then
  // inspected.
  if (legacy.empty() && !any_ready) co_return;

  std::shared_ptr<core::engine::EngineClient> engine;
  std::optional<std::string> unavailable;
  try {
    engine = co_await resolve_local_docker_target(app, state);
  } catch (const CommandError& e) {
    unavailable = e.message();
  }
  // Returning here leaves the legacy rows as they are, so a later run can still migrate them.
  if (unavailable) {
    legacy_migration_log()->warn("local domains: local Docker resolver unavailable: {}", *unavailable);
    co_return;
  }
  if (legacy.empty()) co_return;

  std::vector<LegacyOutcome> outcomes;
  outcomes.reserve(legacy.size());
  // Rows are inspected one after another, before the section is taken and before anything is
  // written.
  for (const auto& row : legacy) {
    std::optional<ld::IdentifiedService> service = co_await identify_legacy_service(*engine, row);
    outcomes.push_back({row.id, std::move(service)});
  }

  state::LocalDomainGuard section = co_await state::local_domain_state_read(state);
  std::vector<ld::LocalDomain> all;
  {
    SQLite::Database db = state::open_gui_database(*app);
    // Each row is written on its own. If the third of five fails, the first two stay migrated, the
    // rest stay pending, and the exception skips the refresh below.
    for (const auto& outcome : outcomes) {
      local_domain_step("migrate legacy local domain",
                  [&] { ld::finish_legacy_target_migration(db, outcome.id, outcome.service); });
    }
    all = local_domain_step("refresh local domain registry", [&] { return ld::list_local_domains_ordered(db); });
  }
  co_await state::refresh_local_domain_proxy(std::move(all), std::move(section));
}

// Takes its arguments by value so that the coroutine frame owns them for as long as it runs.
asio::awaitable<void> local_domains_startup(std::shared_ptr<shell::AppHandle> app, state::AppState state) {
  std::optional<std::string> failure;
  try {
    co_await migrate_legacy_local_domains(app, state);
  } catch (const CommandError& e) {
    failure = e.message();
  }
  if (failure) startup_log()->warn("local domains: legacy target migration failed: {}", *failure);

  // Taken before the rows are read, so the reading and the refresh happen under the same section,
  // which is then handed on.
  state::LocalDomainGuard section = co_await state::local_domain_registry_handle(state);
  // Optional so that the connection can be closed by hand before the last await.
  std::optional<SQLite::Database> db;
  try {
    db.emplace(state::open_gui_database(*app));
  } catch (const CommandError& e) {
    startup_log()->warn("local domains: open_app_db failed: {}", e.message());
    co_return;
  }
  std::vector<ld::LocalDomain> all;
  try {
    all = ld::list_local_domains_ordered(*db);
  } catch (const ld::LocalDomainError& e) {
    startup_log()->warn("local domains: registry rehydration failed: {}", e.what());
    co_return;
  }
  db.reset();
  co_await state::refresh_local_domain_proxy(std::move(all), std::move(section));
}

}  // namespace tidewharf::gui::commands
