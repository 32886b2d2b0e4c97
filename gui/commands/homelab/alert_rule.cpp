#include "gui/commands/homelab/alert_rule.hpp"

#include <optional>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/alerts/alert_error.hpp"
#include "core/alerts/store.hpp"
#include "core/async/blocking.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/homelab/homelab_forward.hpp"

namespace tidewharf::gui::commands {

using core::error::CommandError;

core::error::CommandError alert_error_into_command_error(const core::alerts::AlertError& e) {
  return CommandError::other(e.what());
}

namespace {

// One read of the store on a connection opened for it and closed with it,
// on the blocking pool; its failure as the command's error.
template <class Read>
boost::asio::awaitable<std::string> read_alert_store(const CommandContext& ctx, Read read) {
  std::shared_ptr<shell::AppHandle> app = ctx.app;
  auto work = [app, read = std::move(read)]() -> std::string {
    SQLite::Database db = state::open_gui_database(*app);
    try {
      return json::to_text(read(db));
    } catch (const core::alerts::AlertError& e) {
      throw alert_error_into_command_error(e);
    }
  };
  co_return co_await core::async::run_blocking(std::move(work));
}

}  // namespace

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::alert_rule_wrappers {

namespace routes = homelab_routes;

Answer list_alert_rules(const CommandContext& ctx, Invocation&) {
  auto read = [](SQLite::Database& db) { return core::alerts::select_alert_rules(db); };
  co_return co_await read_alert_store(ctx, read);
}

Answer list_alert_events(const CommandContext& ctx, Invocation& inv) {
  std::int64_t limit = kDefaultAlertEventLimit;
  const nlohmann::json& args = inv.args();
  if (auto it = args.find("limit"); it != args.end()) {
    std::optional<std::uint64_t> given;
    try {
      given = json::read_value<std::optional<std::uint64_t>, json::optional_codec<json::usize_codec>>(*it);
    } catch (const std::exception& e) {
      throw invalid_arg_error("list_alert_events", "limit", e.what());
    }
    // SQLite takes a signed limit; one beyond it is no limit at all.
    if (given) limit = *given > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(*given);
  }
  auto read = [limit](SQLite::Database& db) { return core::alerts::select_alert_events(db, limit); };
  co_return co_await read_alert_store(ctx, read);
}

Answer upsert_alert_rule(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<ipc::UpsertAlertRuleInput>(ctx.state, routes::upsert_alert_rule, inv.args(),
                                                                   "input");
}

Answer delete_alert_rule(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<std::string>(ctx.state, routes::delete_alert_rule, inv.args(), "ruleId");
}

Answer reset_alert_rule_to_defaults(const CommandContext& ctx, Invocation& inv) {
  co_return co_await forward_homelab_arg<std::string>(ctx.state, routes::reset_alert_rule_to_defaults, inv.args(),
                                                      "ruleId");
}

}  // namespace tidewharf::gui::commands::alert_rule_wrappers
