/*
 * Pairs two plain result structs with compile-time `record` descriptions that tie JSON keys to
 * members, and names both types in one list macro. The list is expanded here with the extern macro
 * and in yaml_records.cpp with the instantiating one, so an entry added to it reaches both places.
 */
#pragma once

// The answers of the YAML preview and apply: what the cluster has and would
// store, and how an apply ended.

#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands::k8s {

struct K8sDryRunResult {
  std::optional<std::string> current_yaml;  // none: no such object yet
  std::string dryrun_yaml;
  bool is_new_resource = false;
};

// Both flags start false, so a default-built result reads as a failed apply without a conflict.
struct K8sApplyResult {
  bool success = false;
  bool conflict = false;
  std::string message;
  std::optional<std::string> resource_version;
};

}  // namespace tidewharf::gui::commands::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::k8s::K8sDryRunResult> = record_def<gui::commands::k8s::K8sDryRunResult>(
    "K8sDryRunResult",
    field("currentYaml", &gui::commands::k8s::K8sDryRunResult::current_yaml),
    field("dryrunYaml", &gui::commands::k8s::K8sDryRunResult::dryrun_yaml),
    field("isNewResource", &gui::commands::k8s::K8sDryRunResult::is_new_resource));

template <>
inline constexpr auto record<gui::commands::k8s::K8sApplyResult> = record_def<gui::commands::k8s::K8sApplyResult>(
    "K8sApplyResult",
    field("success", &gui::commands::k8s::K8sApplyResult::success),
    field("conflict", &gui::commands::k8s::K8sApplyResult::conflict),
    field("message", &gui::commands::k8s::K8sApplyResult::message),
    field("resourceVersion", &gui::commands::k8s::K8sApplyResult::resource_version));

}  // namespace tidewharf::json

// The types carry their full namespace because the list is expanded at global scope here and
// inside tidewharf::json in the .cpp.
#define TIDEWHARF_GUI_COMMANDS_K8S_YAML_RECORDS(X) \
  X(tidewharf::gui::commands::k8s::K8sDryRunResult) \
  X(tidewharf::gui::commands::k8s::K8sApplyResult)
TIDEWHARF_GUI_COMMANDS_K8S_YAML_RECORDS(TIDEWHARF_EXTERN_RECORD)
