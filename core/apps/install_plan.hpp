#pragma once

// Whether a compose project name may be used on a host, and a template plus
// the user's choices turned into an install plan, or into the policy
// findings the user must accept first. Nothing here talks to an engine.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/apps/policy.hpp"
#include "ipc_types/apps.hpp"

namespace tidewharf::core::apps {

// The refusals of the app operations; what() is the text the front-end
// receives.
class AppLifecycleError : public std::runtime_error {
 public:
  enum class Kind {
    ProjectNameTaken,
    PreviousInstallFailed,
    InstallInProgress,
    TemplateNotFound,
    DataRootNotConfigured,
    Render,
    Sql,
    Uninstall
  };
  AppLifecycleError(Kind kind, const std::string& detail);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct AppInstallPlan {
  std::string app_id;
  std::string project_name;
  std::string host_id;
  std::string apps_data_root;
  std::string compose_text;
  std::string override_text;
  std::vector<std::string> services;
  std::map<std::string, std::string> variables;
  std::set<std::string> named_volumes;
};

struct PolicyConfirmationRequired {
  std::vector<PolicyFinding> findings;
};

using PlanOutcome = std::variant<AppInstallPlan, PolicyConfirmationRequired>;

// Throws AppLifecycleError. `live`: the host's engine has a compose project
// of this name. `own_app_id`: the row a redeploy or retry works on.
void check_project_collision(SQLite::Database& db, const std::string& host_id, const std::string& project_name,
                             bool live, const std::optional<std::string>& own_app_id);

// Throws AppLifecycleError. A new install gets a fresh id; a redeploy or
// retry passes its row's id, so the project's labels name that row.
PlanOutcome plan_app_install(SQLite::Database& db, const std::string& template_id, const std::string& host_id,
                             const std::string& project_name, const ipc::DeployConfigInput& input,
                             const std::optional<std::string>& app_id = std::nullopt);

// The new risks and the strings of the stored configuration's
// "acceptedRisks", sorted, each once.
std::vector<std::string> merge_accepted_risks(const nlohmann::json& stored_config,
                                              const std::vector<std::string>& new_risks);

// Throws AppLifecycleError Sql.
void mark_install_outcome(SQLite::Database& db, const std::string& app_id, bool succeeded,
                          const std::optional<std::string>& error);
std::vector<std::string> delete_installed_app_row(SQLite::Database& db, const std::string& app_id,
                                                  std::vector<std::string> notes);

// The string keys of the top-level "volumes" mapping; empty for text that
// does not parse.
std::set<std::string> compose_yaml_volume_names(const std::string& compose);

}  // namespace tidewharf::core::apps
