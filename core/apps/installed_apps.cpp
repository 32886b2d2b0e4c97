#include "core/apps/installed_apps.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/apps/content_hash.hpp"
#include "core/apps/store_columns.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_APPS_INSTALLED_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::core::apps {

namespace {

constexpr const char* kInstalledAppColumns =
    "SELECT id,host_id,project_name,status,template_source_id,template_external_id,template_name,"
    "template_content_hash,rendered_compose_hash,compose_yaml,override_yaml,env_json,config_json,last_error,"
    "installed_at,updated_at FROM installed_apps";

std::map<std::string, std::string> env_or_empty(const std::string& text) {
  try {
    return json::read_text<std::map<std::string, std::string>>(text);
  } catch (const json::Error&) {
    return {};
  }
}

nlohmann::json json_or_null(const std::string& text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

InstalledApp installed_app_of(const SQLite::Statement& q) {
  const std::string env = text_column(q, "env_json");
  const std::string config = text_column(q, "config_json");
  InstalledApp app{.id = text_column(q, "id"),
                   .host_id = text_column(q, "host_id"),
                   .project_name = text_column(q, "project_name"),
                   .status = text_column(q, "status"),
                   .template_source_id = optional_text_column(q, "template_source_id"),
                   .template_external_id = text_column(q, "template_external_id"),
                   .template_name = text_column(q, "template_name"),
                   .template_content_hash = text_column(q, "template_content_hash"),
                   .rendered_compose_hash = text_column(q, "rendered_compose_hash"),
                   .compose_yaml = text_column(q, "compose_yaml"),
                   .override_yaml = text_column(q, "override_yaml")};
  app.env = env_or_empty(env);
  app.config = json_or_null(config);
  app.last_error = optional_text_column(q, "last_error");
  app.installed_at = text_column(q, "installed_at");
  app.updated_at = text_column(q, "updated_at");
  return app;
}

// The template and deployment columns, from template_source_id on, in the
// order both the insert and the update bind them.
int bind_deployment(SQLite::Statement& q, int index, const InstalledAppWrite& row) {
  bind_optional(q, index++, row.template_source_id);
  for (const std::string* value :
       {&row.template_external_id, &row.template_name, &row.template_content_hash}) {
    q.bind(index++, *value);
  }
  q.bind(index++, compute_rendered_compose_hash(row.compose_yaml, row.override_yaml));
  q.bind(index++, row.compose_yaml);
  q.bind(index++, row.override_yaml);
  q.bind(index++, json::write(nlohmann::json(row.env)));
  q.bind(index++, row.config_json);
  return index;
}

HostAppSettings settings_of(const SQLite::Statement& q) {
  return {.host_id = text_column(q, "host_id"),
          .apps_data_root = text_column(q, "apps_data_root"),
          .data_root_confirmed_at = optional_text_column(q, "data_root_confirmed_at")};
}

}  // namespace

void insert_installed_app(SQLite::Database& db, const InstalledAppWrite& row) {
  auto q = prepare(db,
                   "INSERT INTO installed_apps (id, host_id, project_name, status, template_source_id, "
                   "template_external_id, template_name, template_content_hash, rendered_compose_hash, compose_yaml, "
                   "override_yaml, env_json, config_json) VALUES (?, ?, ?, 'deploying', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, row.id);
  q.bind(2, row.host_id);
  q.bind(3, row.project_name);
  bind_deployment(q, 4, row);
  run(q);
}

void mark_installed_app_deploying(SQLite::Database& db, const InstalledAppWrite& row) {
  auto q = prepare(db,
                   "UPDATE installed_apps SET status='deploying', template_source_id=?, template_external_id=?, "
                   "template_name=?, template_content_hash=?, rendered_compose_hash=?, compose_yaml=?, "
                   "override_yaml=?, env_json=?, config_json=?, last_error=NULL, updated_at=CURRENT_TIMESTAMP "
                   "WHERE id=?");
  q.bind(bind_deployment(q, 1, row), row.id);
  run(q);
}

void mark_installed_app_failed(SQLite::Database& db, const std::string& id, const std::string& error) {
  auto q = prepare(db, "UPDATE installed_apps SET status='failed', last_error=?, updated_at=CURRENT_TIMESTAMP WHERE id=?");
  q.bind(1, error);
  q.bind(2, id);
  run(q);
}

void set_installed_app_outcome(SQLite::Database& db, const std::string& id, bool succeeded,
                               const std::optional<std::string>& error) {
  if (!succeeded) return mark_installed_app_failed(db, id, error.value_or("unknown"));
  auto q = prepare(db, "UPDATE installed_apps SET status='active', last_error=NULL, updated_at=CURRENT_TIMESTAMP WHERE id=?");
  q.bind(1, id);
  run(q);
}

void delete_installed_app(SQLite::Database& db, const std::string& id) {
  auto q = prepare(db, "DELETE FROM installed_apps WHERE id=?");
  q.bind(1, id);
  run(q);
}

std::optional<InstalledApp> get_installed_app(SQLite::Database& db, const std::string& id) {
  auto q = prepare(db, std::string(kInstalledAppColumns) + " WHERE id=?");
  q.bind(1, id);
  return one_row<InstalledApp>(q, installed_app_of);
}

std::optional<InstalledApp> find_installed_app_by_project(SQLite::Database& db, const std::string& host_id,
                                                          const std::string& project_name) {
  auto q = prepare(db, std::string(kInstalledAppColumns) + " WHERE host_id=? AND project_name=?");
  q.bind(1, host_id);
  q.bind(2, project_name);
  return one_row<InstalledApp>(q, installed_app_of);
}

std::vector<InstalledApp> list_installed_apps_by_status(SQLite::Database& db, const std::string& status) {
  auto q = prepare(db, std::string(kInstalledAppColumns) + " WHERE status=? ORDER BY installed_at DESC");
  q.bind(1, status);
  return all_rows<InstalledApp>(q, installed_app_of);
}

std::vector<InstalledApp> query_installed_apps(SQLite::Database& db, const std::optional<std::string>& host_id) {
  auto q = prepare(db, std::string(kInstalledAppColumns) +
                           (host_id ? " WHERE host_id=? ORDER BY installed_at DESC" : " ORDER BY installed_at DESC"));
  if (host_id) q.bind(1, *host_id);
  return all_rows<InstalledApp>(q, installed_app_of);
}

std::vector<RecoveredDeploy> recover_interrupted_deploys(SQLite::Database& db) {
  std::vector<RecoveredDeploy> marked;
  for (const auto& app : list_installed_apps_by_status(db, "deploying")) {
    mark_installed_app_failed(db, app.id, "deploy interrupted; recovery scan marked failed");
    marked.push_back({app.id, app.project_name, app.host_id});
  }
  return marked;
}

std::optional<HostAppSettings> get_host_app_settings_row(SQLite::Database& db, const std::string& host_id) {
  auto q = prepare(db,
                   "SELECT host_id,apps_data_root,data_root_confirmed_at FROM host_app_settings WHERE host_id=?");
  q.bind(1, host_id);
  return one_row<HostAppSettings>(q, settings_of);
}

void upsert_host_app_settings(SQLite::Database& db, const std::string& host_id, const std::string& apps_data_root,
                              bool confirmed) {
  auto q = prepare(db,
                   "INSERT INTO host_app_settings (host_id, apps_data_root, data_root_confirmed_at) VALUES (?, ?, "
                   "CASE WHEN ? THEN CURRENT_TIMESTAMP ELSE NULL END) ON CONFLICT(host_id) DO UPDATE SET "
                   "apps_data_root=excluded.apps_data_root, data_root_confirmed_at=CASE WHEN ? THEN "
                   "CURRENT_TIMESTAMP ELSE host_app_settings.data_root_confirmed_at END, updated_at=CURRENT_TIMESTAMP");
  q.bind(1, host_id);
  q.bind(2, apps_data_root);
  q.bind(3, confirmed ? 1 : 0);
  q.bind(4, confirmed ? 1 : 0);
  run(q);
}

}  // namespace tidewharf::core::apps
