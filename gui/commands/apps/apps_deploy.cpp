#include "gui/commands/apps/apps_deploy.hpp"

#include <memory>
#include <utility>

#include <SQLiteCpp/Database.h>

#include "core/apps/install_plan.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/apps/apps_shared.hpp"
#include "gui/commands/apps/apps_target.hpp"
#include "gui/commands/args.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

namespace apps = core::apps;
using core::error::CommandError;

namespace {

// What a planned deployment writes and runs. `existing_row` is set for a
// redeploy or retry, whose row is updated instead of inserted.
struct PlannedDeployment {
  apps::AppInstallPlan plan;
  std::string template_id;
  ipc::DeployConfigInput config;
  bool existing_row = false;
};

apps::InstalledAppWrite planned_row_write(SQLite::Database& db, const PlannedDeployment& planned) {
  const auto source = apps::get_source_template(db, planned.template_id);
  if (!source) throw apps::AppLifecycleError(apps::AppLifecycleError::Kind::TemplateNotFound, "");
  return {.id = planned.plan.app_id,
          .host_id = planned.plan.host_id,
          .project_name = planned.plan.project_name,
          .template_source_id = source->source_id,
          .template_external_id = source->external_id,
          .template_name = source->name,
          .template_content_hash = source->content_hash,
          .compose_yaml = planned.plan.compose_text,
          .override_yaml = planned.plan.override_text,
          .env = planned.plan.variables,
          .config_json = json::to_text(planned.config)};
}

// The outcome of the plan step: the plan, or the findings to confirm.
std::optional<DeployOutcome> policy_confirmation_of(apps::PlanOutcome& outcome) {
  if (auto* confirm = std::get_if<apps::PolicyConfirmationRequired>(&outcome)) {
    return DeployOutcome{AppPolicyConfirmation{std::move(confirm->findings)}};
  }
  return std::nullopt;
}

// From the preflight on: the row written "deploying", the project brought
// up, the outcome recorded and the row read back. No database connection
// is held while the target is opened, checked, run or closed.
boost::asio::awaitable<DeployOutcome> run_planned_deployment(const CommandContext& ctx, PlannedDeployment planned) {
  const apps::AppComposeContext context{.host_id = planned.plan.host_id,
                                        .project_name = planned.plan.project_name,
                                        .compose_yaml = planned.plan.compose_text,
                                        .override_yaml = planned.plan.override_text,
                                        .apps_data_root = planned.plan.apps_data_root,
                                        .env = planned.plan.variables};
  AppComposeTarget target = co_await open_remote_command_session(ctx, planned.plan.host_id);
  std::optional<std::string> preflight_failure;
  try {
    co_await preflight_target(target, context);
  } catch (const std::exception& e) {
    preflight_failure = e.what();
  }
  if (preflight_failure) {
    co_await close_command_session(target);
    throw CommandError::other(*preflight_failure);
  }

  auto writing = [app = ctx.app, planned] {
    SQLite::Database db = state::open_gui_database(*app);
    app_step([&] {
      const apps::InstalledAppWrite row = planned_row_write(db, planned);
      if (planned.existing_row) {
        apps::mark_installed_app_deploying(db, row);
      } else {
        apps::insert_installed_app(db, row);
      }
    });
    return true;
  };
  co_await core::async::run_blocking(std::move(writing));

  std::optional<std::string> up_failure;
  try {
    co_await run_target(target, context, apps::AppComposeAction::Up);
  } catch (const std::exception& e) {
    up_failure = e.what();
  }
  co_await close_command_session(target);

  auto recording = [app = ctx.app, id = planned.plan.app_id, up_failure] {
    SQLite::Database db = state::open_gui_database(*app);
    return require_installed_app(app_step([&] {
      apps::mark_install_outcome(db, id, !up_failure, up_failure);
      return apps::get_installed_app(db, id);
    }));
  };
  auto recorded = core::async::run_blocking(std::move(recording));
  apps::InstalledApp row = co_await std::move(recorded);
  if (up_failure) throw CommandError::other(*up_failure);
  co_return DeployOutcome{AppDeployed{std::move(row)}};
}

// The template of a redeploy (newest of its external id) or a retry (the
// version deployed before), first in name order.
std::string select_redeploy_template(SQLite::Database& db, const apps::InstalledApp& row, bool use_latest) {
  const auto templates = app_step([&] { return apps::list_source_templates_rows(db, row.template_source_id); });
  for (const auto& candidate : templates) {
    if (candidate.external_id != row.template_external_id) continue;
    if (use_latest || candidate.content_hash == row.template_content_hash) return candidate.id;
  }
  throw CommandError(CommandError::Kind::NotFound,
                     use_latest ? "source_template" : "source_template (matching original hash)");
}

}  // namespace

boost::asio::awaitable<DeployOutcome> deploy_app_from_template(const CommandContext& ctx,
                                                               ipc::DeployFromTemplateInput input) {
  const AppOperationGuard guard = acquire_app_operation_guard(ctx.state, input.host_id, input.project_name);
  co_await ensure_app_host_matches(ctx.state, input.host_id);
  std::shared_ptr<SQLite::Database> db = co_await open_app_db(ctx);
  const bool live = co_await compose_project_is_live(ctx.state, input.project_name);
  auto planning = [db, input, live] {
    return app_step([&] {
      apps::check_project_collision(*db, input.host_id, input.project_name, live, std::nullopt);
      return apps::plan_app_install(*db, input.source_template_id, input.host_id, input.project_name, input.config);
    });
  };
  apps::PlanOutcome outcome = co_await core::async::run_blocking(std::move(planning));
  db.reset();
  if (auto confirm = policy_confirmation_of(outcome)) co_return std::move(*confirm);
  PlannedDeployment planned{std::get<apps::AppInstallPlan>(std::move(outcome)), input.source_template_id,
                            input.config, false};
  co_return co_await run_planned_deployment(ctx, std::move(planned));
}

boost::asio::awaitable<DeployOutcome> redeploy_installed_app(const CommandContext& ctx, std::string app_id,
                                                             ipc::DeployConfigInput config, bool use_latest) {
  std::shared_ptr<SQLite::Database> db = co_await open_app_db(ctx);
  auto reading = [db, app_id] { return require_installed_app(app_step([&] { return apps::get_installed_app(*db, app_id); })); };
  const apps::InstalledApp row = co_await core::async::run_blocking(std::move(reading));
  const AppOperationGuard guard = acquire_app_operation_guard(ctx.state, row.host_id, row.project_name);
  co_await ensure_app_host_matches(ctx.state, row.host_id);
  const bool live = co_await compose_project_is_live(ctx.state, row.project_name);
  auto planning = [db, row, config, use_latest, live]() mutable {
    apps::check_project_collision(*db, row.host_id, row.project_name, live, row.id);
    std::string template_id = select_redeploy_template(*db, row, use_latest);
    config.accepted_risks = apps::merge_accepted_risks(row.config, config.accepted_risks);
    // The plan keeps the row's id, so the project's app-id label names it.
    auto outcome = apps::plan_app_install(*db, template_id, row.host_id, row.project_name, config, row.id);
    return std::make_pair(std::move(outcome), PlannedDeployment{{}, std::move(template_id), std::move(config), true});
  };
  auto planned_job = core::async::run_blocking([planning = std::move(planning)]() mutable { return app_step(planning); });
  auto [outcome, planned] = co_await std::move(planned_job);
  db.reset();
  if (auto confirm = policy_confirmation_of(outcome)) co_return std::move(*confirm);
  planned.plan = std::get<apps::AppInstallPlan>(std::move(outcome));
  co_return co_await run_planned_deployment(ctx, std::move(planned));
}

boost::asio::awaitable<DeployOutcome> retry_failed_app(const CommandContext& ctx, std::string app_id,
                                                       std::optional<ipc::DeployConfigInput> config) {
  if (!config) {
    auto reading = [app = ctx.app, app_id] {
      SQLite::Database db = state::open_gui_database(*app);
      const apps::InstalledApp row =
          require_installed_app(app_step([&] { return apps::get_installed_app(db, app_id); }));
      try {
        return json::read_value<ipc::DeployConfigInput>(row.config);
      } catch (const std::exception& e) {
        throw CommandError::other(e.what());
      }
    };
    config = co_await core::async::run_blocking(std::move(reading));
  }
  co_return co_await redeploy_installed_app(ctx, std::move(app_id), std::move(*config), false);
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_wrappers {

Answer deploy_app_from_template(const CommandContext& ctx, Invocation& inv) {
  auto input = required_arg<ipc::DeployFromTemplateInput>(inv.args(), inv.name(), "input");
  const DeployOutcome outcome = co_await commands::deploy_app_from_template(ctx, std::move(input));
  co_return json::to_text(outcome);
}

Answer redeploy_app(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  auto config = required_arg<ipc::DeployConfigInput>(inv.args(), inv.name(), "config");
  const bool use_latest = required_arg<bool>(inv.args(), inv.name(), "useLatestTemplate");
  const DeployOutcome outcome = co_await redeploy_installed_app(ctx, std::move(id), std::move(config), use_latest);
  co_return json::to_text(outcome);
}

Answer retry_failed_app(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  auto config = optional_arg<ipc::DeployConfigInput>(inv.args(), inv.name(), "config");
  const DeployOutcome outcome = co_await commands::retry_failed_app(ctx, std::move(id), std::move(config));
  co_return json::to_text(outcome);
}

}  // namespace tidewharf::gui::commands::apps_wrappers
