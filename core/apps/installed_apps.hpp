#pragma once

// The apps installed from templates, one row of installed_apps per compose
// project and host, and each host's apps data root. Every function runs on
// the caller's connection and throws db::DbError (its Sqlite case) on a
// database failure.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::apps {

struct InstalledApp {
  std::string id;
  std::string host_id;
  std::string project_name;
  std::string status;
  std::optional<std::string> template_source_id;
  std::string template_external_id;
  std::string template_name;
  std::string template_content_hash;
  std::string rendered_compose_hash;
  std::string compose_yaml;
  std::string override_yaml;
  std::map<std::string, std::string> env;
  nlohmann::json config;
  std::optional<std::string> last_error;
  std::string installed_at;
  std::string updated_at;
  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

struct HostAppSettings {
  std::string host_id;
  std::string apps_data_root;
  // The database's CURRENT_TIMESTAMP text; none while unconfirmed.
  std::optional<std::string> data_root_confirmed_at;
  friend bool operator==(const HostAppSettings&, const HostAppSettings&) = default;
};

// The columns a new deployment writes, the template's among them.
struct InstalledAppWrite {
  std::string id;
  std::string host_id;
  std::string project_name;
  std::optional<std::string> template_source_id;
  std::string template_external_id;
  std::string template_name;
  std::string template_content_hash;
  std::string compose_yaml;
  std::string override_yaml;
  std::map<std::string, std::string> env;
  std::string config_json;
};

// A new row, status "deploying". A second row of the host and project
// fails on the table's uniqueness.
void insert_installed_app(SQLite::Database& db, const InstalledAppWrite& row);
// The row of `row.id` back to "deploying" with the new texts; its host,
// project and install time stay.
void mark_installed_app_deploying(SQLite::Database& db, const InstalledAppWrite& row);
void mark_installed_app_failed(SQLite::Database& db, const std::string& id, const std::string& error);
// "active" with no error, or "failed" with the error ("unknown" when none).
void set_installed_app_outcome(SQLite::Database& db, const std::string& id, bool succeeded,
                               const std::optional<std::string>& error);
void delete_installed_app(SQLite::Database& db, const std::string& id);

std::optional<InstalledApp> get_installed_app(SQLite::Database& db, const std::string& id);
std::optional<InstalledApp> find_installed_app_by_project(SQLite::Database& db, const std::string& host_id,
                                                          const std::string& project_name);
// Newest first.
std::vector<InstalledApp> list_installed_apps_by_status(SQLite::Database& db, const std::string& status);
std::vector<InstalledApp> query_installed_apps(SQLite::Database& db, const std::optional<std::string>& host_id);

struct RecoveredDeploy {
  std::string id;
  std::string project_name;
  std::string host_id;
};
// Fails every row still "deploying" (the program ended while it ran).
std::vector<RecoveredDeploy> recover_interrupted_deploys(SQLite::Database& db);

std::optional<HostAppSettings> get_host_app_settings_row(SQLite::Database& db, const std::string& host_id);
// Inserts or updates the root, stored as given. `confirmed` stamps the
// confirmation time; an unconfirmed save keeps an earlier confirmation.
void upsert_host_app_settings(SQLite::Database& db, const std::string& host_id, const std::string& apps_data_root,
                              bool confirmed);

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

// The front-end's forms: camelCase keys, every key written.
template <>
inline constexpr auto record<core::apps::InstalledApp> = record_def<core::apps::InstalledApp>(
    "InstalledApp", field("id", &core::apps::InstalledApp::id), field("hostId", &core::apps::InstalledApp::host_id),
    field("projectName", &core::apps::InstalledApp::project_name),
    field("status", &core::apps::InstalledApp::status),
    field("templateSourceId", &core::apps::InstalledApp::template_source_id),
    field("templateExternalId", &core::apps::InstalledApp::template_external_id),
    field("templateName", &core::apps::InstalledApp::template_name),
    field("templateContentHash", &core::apps::InstalledApp::template_content_hash),
    field("renderedComposeHash", &core::apps::InstalledApp::rendered_compose_hash),
    field("composeYaml", &core::apps::InstalledApp::compose_yaml),
    field("overrideYaml", &core::apps::InstalledApp::override_yaml), field("env", &core::apps::InstalledApp::env),
    field("config", &core::apps::InstalledApp::config), field("lastError", &core::apps::InstalledApp::last_error),
    field("installedAt", &core::apps::InstalledApp::installed_at),
    field("updatedAt", &core::apps::InstalledApp::updated_at));

template <>
inline constexpr auto record<core::apps::HostAppSettings> = record_def<core::apps::HostAppSettings>(
    "HostAppSettings", field("hostId", &core::apps::HostAppSettings::host_id),
    field("appsDataRoot", &core::apps::HostAppSettings::apps_data_root),
    field("dataRootConfirmedAt", &core::apps::HostAppSettings::data_root_confirmed_at));

// Compiled once, in installed_apps.cpp.
#define TIDEWHARF_CORE_APPS_INSTALLED_RECORDS(X) \
  X(core::apps::InstalledApp)                    \
  X(core::apps::HostAppSettings)
TIDEWHARF_CORE_APPS_INSTALLED_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
