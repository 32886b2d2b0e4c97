/*
 * Defines what the deploy and uninstall commands answer and how it is written as JSON. A deploy
 * ends in one of two alternatives held by a variant, told apart in the JSON by a tag; an uninstall
 * carries a list of error texts. The macros at the end list the types, so that the declarations
 * here and the single instantiation elsewhere cover the same set.
 */
#pragma once

// The results of the installed-app commands, as the front-end reads them.

#include <string>
#include <variant>
#include <vector>

#include "core/apps/installed_apps.hpp"
#include "core/apps/policy.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

struct AppDeployed {
  core::apps::InstalledApp app;
  friend bool operator==(const AppDeployed&, const AppDeployed&) = default;
};

// Nothing was deployed: the findings the user has not accepted yet.
struct AppPolicyConfirmation {
  std::vector<core::apps::PolicyFinding> findings;
  friend bool operator==(const AppPolicyConfirmation&, const AppPolicyConfirmation&) = default;
};

// Tagged by "kind".
struct DeployOutcome {
  // The order of the alternatives matters: the tag names in the enumeration below are given in the
  // same order.
  std::variant<AppDeployed, AppPolicyConfirmation> value;
  friend bool operator==(const DeployOutcome&, const DeployOutcome&) = default;
};

struct UninstallAppResult {
  // Empty when no volume deletion reported an error.
  std::vector<std::string> volume_delete_errors;
  friend bool operator==(const UninstallAppResult&, const UninstallAppResult&) = default;
};

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::AppDeployed> =
    record_def<gui::commands::AppDeployed>("AppDeployed", field("app", &gui::commands::AppDeployed::app));
template <>
inline constexpr auto record<gui::commands::AppPolicyConfirmation> = record_def<gui::commands::AppPolicyConfirmation>(
    "AppPolicyConfirmation", field("findings", &gui::commands::AppPolicyConfirmation::findings));
// AppDeployed is tagged "deployed" and AppPolicyConfirmation "policyConfirmationRequired".
// Swapping either list alone would label a deployed app as a request for confirmation.
template <>
inline constexpr auto enumeration<gui::commands::DeployOutcome> =
    internally_tagged("DeployOutcome", "kind", &gui::commands::DeployOutcome::value, "deployed",
                      "policyConfirmationRequired");
template <>
inline constexpr auto record<gui::commands::UninstallAppResult> = record_def<gui::commands::UninstallAppResult>(
    "UninstallAppResult", field("volumeDeleteErrors", &gui::commands::UninstallAppResult::volume_delete_errors));

// Compiled once, in apps_records.cpp.
#define TIDEWHARF_GUI_APPS_RECORDS(X) \
  X(gui::commands::AppDeployed)       \
  X(gui::commands::AppPolicyConfirmation) \
  X(gui::commands::UninstallAppResult)
// Kept apart from the records because variants are declared and instantiated by macros of their
// own.
#define TIDEWHARF_GUI_APPS_VARIANTS(X) X(gui::commands::DeployOutcome)
// A type added above has to be in one of the two lists to be declared here.
TIDEWHARF_GUI_APPS_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_APPS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
