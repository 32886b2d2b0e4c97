/*
 * Pairs plain structs with JSON definitions that bind each key to a member, so the two names may
 * differ, as with namespace and ns. The commands read helm's output into the input rows and move
 * the fields into the front-end's rows. The macro list at the end names the records for both the
 * header and the source file, so a new record needs a struct, a definition and a line there.
 */
#pragma once

// The records of the helm commands: the rows helm prints for its
// repositories and chart searches and the rows the front-end receives for
// them, a stored release revision as helm writes it into the cluster, and
// the release list, history and detail rows built from it.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands::k8s {

// One row of "helm repo list -o json"; further keys are ignored.
struct HelmRepoRow {
  std::string name;
  std::string url;
};

// Filled by position from a HelmRepoRow, so the member order must stay name, url; a swap would
// still compile, both being strings.
struct K8sHelmRepo {
  std::string name;
  std::string url;
};

// One row of "helm search repo ... -o json"; further keys are ignored.
struct HelmSearchChart {
  // Repository and chart joined by a slash, as in repo/app.
  std::string name;
  std::string version;
  std::string app_version;
  std::string description;
};

// Filled by position from a HelmSearchChart: name, version, app_version, description. All four are
// strings, so the compiler would not notice a changed order.
struct K8sHelmChart {
  std::string name;
  std::string version;
  std::string app_version;
  std::string description;
};

// One stored release revision: the members read, each optional, the JSON
// blocks kept as they came.
struct HelmReleaseData {
  std::optional<std::string> name;
  // namespace is a C++ keyword, hence the short member name; the JSON key is spelled out in the
  // definition below.
  std::optional<std::string> ns;
  // helm's number for the release's revision, such as 3 after an install and two upgrades, and not
  // the version of the chart.
  std::optional<std::int32_t> version;
  // helm keeps status, times, description and notes in this block.
  std::optional<nlohmann::json> info;
  std::optional<nlohmann::json> chart;
  // Only the values the user supplied; the chart's own defaults are stored with the chart block.
  std::optional<nlohmann::json> config;
  std::optional<std::string> manifest;
};

struct K8sHelmReleaseSummary {
  std::string name;
  std::string ns;
  // Zero can stand only for an unset revision, since helm numbers them from 1.
  std::int32_t revision = 0;
  std::string status;
  std::string chart;
  std::string chart_name;
  std::string chart_version;
  std::string app_version;
  std::string updated;
};

struct K8sHelmRevision {
  std::int32_t revision = 0;
  std::string status;
  std::string chart;
  std::string app_version;
  std::string updated;
  // Optional where the texts above are not, so a missing description stays distinct from an empty
  // one.
  std::optional<std::string> description;
};

struct K8sHelmReleaseDetail {
  std::string name;
  std::string ns;
  std::int32_t revision = 0;
  std::string status;
  std::string chart;
  std::string chart_name;
  std::string chart_version;
  std::string app_version;
  std::string updated;
  // None is distinct from empty here, while values and manifest are plain texts and can only be
  // empty.
  std::optional<std::string> notes;
  std::string values;
  std::string manifest;
};

}  // namespace tidewharf::gui::commands::k8s

namespace tidewharf::json {

namespace gkh = gui::commands::k8s;

template <>
inline constexpr auto record<gkh::HelmRepoRow> = record_def<gkh::HelmRepoRow>(
    "HelmRepoRow", field("name", &gkh::HelmRepoRow::name), field("url", &gkh::HelmRepoRow::url));

template <>
inline constexpr auto record<gkh::K8sHelmRepo> = record_def<gkh::K8sHelmRepo>(
    "K8sHelmRepo", field("name", &gkh::K8sHelmRepo::name), field("url", &gkh::K8sHelmRepo::url));

// The key keeps helm's own app_version spelling, because this record reads helm's output.
template <>
inline constexpr auto record<gkh::HelmSearchChart> = record_def<gkh::HelmSearchChart>(
    "HelmSearchChart", field("name", &gkh::HelmSearchChart::name), field("version", &gkh::HelmSearchChart::version),
    field("app_version", &gkh::HelmSearchChart::app_version),
    field("description", &gkh::HelmSearchChart::description));

// Same members as HelmSearchChart, but the front-end reads camel case: app_version goes out as
// appVersion.
template <>
inline constexpr auto record<gkh::K8sHelmChart> = record_def<gkh::K8sHelmChart>(
    "K8sHelmChart", field("name", &gkh::K8sHelmChart::name), field("version", &gkh::K8sHelmChart::version),
    field("appVersion", &gkh::K8sHelmChart::app_version), field("description", &gkh::K8sHelmChart::description));

template <>
inline constexpr auto record<gkh::HelmReleaseData> = record_def<gkh::HelmReleaseData>(
    "HelmReleaseData", field("name", &gkh::HelmReleaseData::name), field("namespace", &gkh::HelmReleaseData::ns),
    field("version", &gkh::HelmReleaseData::version), field("info", &gkh::HelmReleaseData::info),
    field("chart", &gkh::HelmReleaseData::chart), field("config", &gkh::HelmReleaseData::config),
    field("manifest", &gkh::HelmReleaseData::manifest));

template <>
inline constexpr auto record<gkh::K8sHelmReleaseSummary> = record_def<gkh::K8sHelmReleaseSummary>(
    "K8sHelmReleaseSummary", field("name", &gkh::K8sHelmReleaseSummary::name),
    field("namespace", &gkh::K8sHelmReleaseSummary::ns), field("revision", &gkh::K8sHelmReleaseSummary::revision),
    field("status", &gkh::K8sHelmReleaseSummary::status), field("chart", &gkh::K8sHelmReleaseSummary::chart),
    field("chartName", &gkh::K8sHelmReleaseSummary::chart_name),
    field("chartVersion", &gkh::K8sHelmReleaseSummary::chart_version),
    field("appVersion", &gkh::K8sHelmReleaseSummary::app_version),
    field("updated", &gkh::K8sHelmReleaseSummary::updated));

template <>
inline constexpr auto record<gkh::K8sHelmRevision> = record_def<gkh::K8sHelmRevision>(
    "K8sHelmRevision", field("revision", &gkh::K8sHelmRevision::revision),
    field("status", &gkh::K8sHelmRevision::status), field("chart", &gkh::K8sHelmRevision::chart),
    field("appVersion", &gkh::K8sHelmRevision::app_version), field("updated", &gkh::K8sHelmRevision::updated),
    field("description", &gkh::K8sHelmRevision::description));

template <>
inline constexpr auto record<gkh::K8sHelmReleaseDetail> = record_def<gkh::K8sHelmReleaseDetail>(
    "K8sHelmReleaseDetail", field("name", &gkh::K8sHelmReleaseDetail::name),
    field("namespace", &gkh::K8sHelmReleaseDetail::ns), field("revision", &gkh::K8sHelmReleaseDetail::revision),
    field("status", &gkh::K8sHelmReleaseDetail::status), field("chart", &gkh::K8sHelmReleaseDetail::chart),
    field("chartName", &gkh::K8sHelmReleaseDetail::chart_name),
    field("chartVersion", &gkh::K8sHelmReleaseDetail::chart_version),
    field("appVersion", &gkh::K8sHelmReleaseDetail::app_version),
    field("updated", &gkh::K8sHelmReleaseDetail::updated), field("notes", &gkh::K8sHelmReleaseDetail::notes),
    field("values", &gkh::K8sHelmReleaseDetail::values), field("manifest", &gkh::K8sHelmReleaseDetail::manifest));

// Compiled once, in helm_records.cpp.
#define TIDEWHARF_GUI_COMMANDS_K8S_HELM_RECORDS(X) \
  X(gui::commands::k8s::HelmRepoRow)               \
  X(gui::commands::k8s::K8sHelmRepo)               \
  X(gui::commands::k8s::HelmSearchChart)           \
  X(gui::commands::k8s::K8sHelmChart)              \
  X(gui::commands::k8s::HelmReleaseData)           \
  X(gui::commands::k8s::K8sHelmReleaseSummary)     \
  X(gui::commands::k8s::K8sHelmRevision)           \
  X(gui::commands::k8s::K8sHelmReleaseDetail)
// Applies the extern form to the list above; helm_records.cpp applies the instantiating form to
// the same list, so one added line serves both.
TIDEWHARF_GUI_COMMANDS_K8S_HELM_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
