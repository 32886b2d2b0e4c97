/*
 * Decides whether a compose project name is free on a host, and turns a stored template plus the
 * user's input into an install plan or a list of risks to confirm. Planning loads the template and
 * the host's settings, resolves the input, generates the override text and then runs the policy
 * over both texts, so a plan is returned only when no finding is left. Planning itself writes no
 * rows, but the collision check may mark a stale row as failed. Database steps run through
 * sql_step, so a DbError reaches callers as an AppLifecycleError.
 */
#include "core/apps/install_plan.hpp"

#include <yaml-cpp/yaml.h>

#include "core/apps/compose_documents.hpp"
#include "core/apps/compose_repo.hpp"
#include "core/apps/deploy_inputs.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/db_error.hpp"
#include "core/host_resolver/uuid.hpp"

namespace tidewharf::core::apps {

namespace {

using Kind = AppLifecycleError::Kind;

// What detail holds depends on the kind: a project name, a host id or an error text;
// TemplateNotFound ignores it. The final return serves only values outside the enumeration.
std::string lifecycle_text(Kind kind, const std::string& detail) {
  switch (kind) {
    case Kind::ProjectNameTaken: return "project name '" + detail + "' already exists on this host";
    case Kind::PreviousInstallFailed: return "a previous install of '" + detail + "' failed; retry or discard it first";
    case Kind::InstallInProgress: return "install of '" + detail + "' is currently in progress";
    case Kind::TemplateNotFound: return "template not found";
    case Kind::DataRootNotConfigured: return "data root not configured for host " + detail;
    case Kind::Render: return "render error: " + detail;
    case Kind::Sql: return "sql error: " + detail;
    case Kind::Uninstall: return "uninstall error: " + detail;
  }
  return detail;
}

// A database step whose failure becomes the Sql refusal.
template <class F>
auto sql_step(F&& step) {
  // Other exception types pass through unchanged. The plain auto return type hands results back by
  // value.
  try {
    return step();
  } catch (const db::DbError& e) {
    throw AppLifecycleError(Kind::Sql, e.what());
  }
}

}  // namespace

AppLifecycleError::AppLifecycleError(Kind kind, const std::string& detail)
    : std::runtime_error(lifecycle_text(kind, detail)), kind_(kind) {}

void check_project_collision(SQLite::Database& db, const std::string& host_id, const std::string& project_name,
                             bool live, const std::optional<std::string>& own_app_id) {
  const auto row = sql_step([&] { return find_installed_app_by_project(db, host_id, project_name); });
  if (!row) {
    if (live) throw AppLifecycleError(Kind::ProjectNameTaken, project_name);
    return;
  }
  // The caller's own project is expected to be live, so live is not consulted here. Only a deploy
  // of the same row still in progress blocks it.
  if (own_app_id && row->id == *own_app_id) {
    if (row->status == "deploying") throw AppLifecycleError(Kind::InstallInProgress, project_name);
    return;
  }
  if (live) throw AppLifecycleError(Kind::ProjectNameTaken, project_name);
  // The row claims a running app but the engine has no such project. The row is marked failed
  // before the throw, so the change outlives the refusal, and a repeated call ends at the last
  // line with the same kind.
  if (row->status == "active") {
    sql_step([&] {
      mark_installed_app_failed(db, row->id, "compose project is no longer live; marked failed during collision check");
    });
    throw AppLifecycleError(Kind::PreviousInstallFailed, project_name);
  }
  // A row being deployed is not treated as stale when no project is live, since its project may
  // not have come up yet.
  if (row->status == "deploying") throw AppLifecycleError(Kind::InstallInProgress, project_name);
  throw AppLifecycleError(Kind::PreviousInstallFailed, project_name);
}

PlanOutcome plan_app_install(SQLite::Database& db, const std::string& template_id, const std::string& host_id,
                             const std::string& project_name, const ipc::DeployConfigInput& input,
                             const std::optional<std::string>& app_id) {
  const auto source = sql_step([&] { return get_source_template(db, template_id); });
  if (!source) throw AppLifecycleError(Kind::TemplateNotFound, "");
  const auto settings = sql_step([&] { return get_host_app_settings_row(db, host_id); });
  if (!settings) throw AppLifecycleError(Kind::DataRootNotConfigured, host_id);

  // The id is fixed first because the override's labels carry it. Without a given id each call
  // draws a new one, so planning again after a confirmation yields a different id.
  AppInstallPlan plan{.app_id = app_id.value_or(host_resolver::random_uuid_v4()),
                      .project_name = project_name,
                      .host_id = host_id,
                      .apps_data_root = settings->apps_data_root};
  auto resolution = resolve_deploy_inputs(*source, project_name, settings->apps_data_root, input);
  // The string alternative is the failure text; past this line the other alternative is certain to
  // be held.
  if (auto* failure = std::get_if<std::string>(&resolution)) throw AppLifecycleError(Kind::Render, *failure);
  auto& resolved = std::get<ResolvedDeployInputs>(resolution);

  std::set<std::string> referenced;
  // Names the compose text interpolates. A variable used as ${A} takes effect there and is left
  // out of the override's environment; one that is not referenced, such as EXTRA, is passed on
  // through the override.
  for (const auto& variable : collect_compose_variables(resolved.compose_text)) referenced.insert(variable.name);
  const auto environment = select_override_environment(input.env, referenced);
  OverrideInputs override_inputs{.app_id = plan.app_id,
                                 .template_id = source->external_id,
                                 .template_source = source->source_id,
                                 .project_name = project_name,
                                 .network_mode = input.network_mode,
                                 .services = resolved.summary.services,
                                 .volumes = resolved.summary.named_volumes,
                                 .environment = {environment.begin(), environment.end()},
                                 .external_network_name = input.external_network_name};
  plan.override_text = generate_override_yaml(override_inputs);

  const ComposeVariables variables(resolved.variables.begin(), resolved.variables.end());
  // The policy needs the override as well as the compose text, so this must follow
  // generate_override_yaml. Risks already accepted do not come back as findings.
  auto findings = check_deploy_policy(resolved.compose_text, variables, plan.override_text, input.accepted_risks);
  if (!findings.empty()) return PolicyConfirmationRequired{std::move(findings)};

  // These moves empty resolved, so they stay behind the override and policy steps that read it.
  plan.compose_text = std::move(resolved.compose_text);
  plan.services = std::move(resolved.summary.services);
  plan.variables = std::move(resolved.variables);
  plan.named_volumes = std::move(resolved.summary.named_volumes);
  return plan;
}

std::vector<std::string> merge_accepted_risks(const nlohmann::json& stored_config,
                                              const std::vector<std::string>& new_risks) {
  // The set both sorts and removes duplicates: new {"a"} with stored [1, "b"] gives a, b.
  std::set<std::string> merged(new_risks.begin(), new_risks.end());
  if (stored_config.is_object()) {
    if (const auto found = stored_config.find("acceptedRisks"); found != stored_config.end() && found->is_array()) {
      for (const auto& risk : *found) {
        // Entries of another type are skipped, since get<std::string> would throw on them.
        if (risk.is_string()) merged.insert(risk.get<std::string>());
      }
    }
  }
  return {merged.begin(), merged.end()};
}

void mark_install_outcome(SQLite::Database& db, const std::string& app_id, bool succeeded,
                          const std::optional<std::string>& error) {
  sql_step([&] { set_installed_app_outcome(db, app_id, succeeded, error); });
}

std::vector<std::string> delete_installed_app_row(SQLite::Database& db, const std::string& app_id,
                                                  std::vector<std::string> notes) {
  // If this throws, the notes are not returned.
  sql_step([&] { delete_installed_app(db, app_id); });
  return notes;
}

std::set<std::string> compose_yaml_volume_names(const std::string& compose) {
  std::set<std::string> names;
  YAML::Node doc;
  try {
    doc = YAML::Load(compose);
  } catch (const YAML::Exception&) {
    // Text that is no YAML declares no volumes.
    return names;
  }
  // Subscripting a scalar document would throw, and this point is already outside the try block.
  if (!doc.IsMap()) return names;
  const auto volumes = doc["volumes"];
  if (!volumes || !volumes.IsMap()) return names;
  for (const auto& entry : volumes) {
    // Scalar() gives the key's text, so the key 1 becomes "1"; a sequence used as a key has no
    // such text and is skipped.
    if (entry.first.IsScalar()) names.insert(entry.first.Scalar());
  }
  return names;
}

}  // namespace tidewharf::core::apps
