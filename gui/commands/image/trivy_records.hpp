#pragma once

// The scanner's JSON report as this program reads it (unknown keys
// skipped; each record also in its array form), and what a scan stream
// gives the front-end: the announcement, each log line, and the result of
// every finding in report order with its severity counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"
#include "json/written_list.hpp"

namespace tidewharf::gui::commands {

struct TrivyVuln {
  std::string vulnerability_id;
  std::string severity;
  std::string pkg_name;
  std::string installed_version;
  std::optional<std::string> fixed_version;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> primary_url;
};

struct TrivyResultEntry {
  std::optional<std::string> target;
  std::optional<std::vector<TrivyVuln>> vulnerabilities;
};

struct TrivyOutput {
  std::optional<std::vector<TrivyResultEntry>> results;
};

// One finding as the front-end gets it: the report's texts unchanged.
struct ScanVulnerability {
  std::string id;
  std::string severity;
  std::string pkg_name;
  std::string installed_version;
  std::optional<std::string> fixed_version;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> primary_url;
};

struct ScanSummary {
  std::uint32_t critical = 0;
  std::uint32_t high = 0;
  std::uint32_t medium = 0;
  std::uint32_t low = 0;
  std::uint32_t unknown = 0;
};

// The findings are kept as the text the front-end gets: a report of many
// thousands is passed on whole, and its records would cost more to hold and
// to move than their text.
struct ScanResult {
  std::string target;
  ::tidewharf::json::WrittenList<ScanVulnerability> vulnerabilities;
  ScanSummary summary;
};

struct ScanProgress {
  std::string message;
};

// Tagged by "type", written first: "Scanning", "Progress", "Result" (the
// result's keys beside the tag).
struct ScanEvent {
  std::variant<std::monostate, ScanProgress, ScanResult> value;
};

// The first non-empty target, every finding of every target in order, and
// the counts by severity compared in full Unicode upper case.
ScanResult summarize_trivy_output(TrivyOutput report);

// The two steps of the summary, for a reader that summarises as it reads:
// an entry's target, taken while the result's target is empty; one
// finding, counted and added.
void take_scan_target(std::string& target, const std::optional<std::string>& entry_target);
void add_scan_finding(ScanResult& result, TrivyVuln finding);
// The findings and counts of a later part of the report, summarised apart,
// after those of the result (the part's target is not looked at).
void add_scan_part(ScanResult& result, ScanResult&& part);

// Reads the report from the compact text of its value, straight into the
// records (no tree of the whole report). Throws json::ReadError with the
// text reading the value tree gives (no position: the value has none).
TrivyOutput read_trivy_output(std::string_view sorted_text);

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_commands = gui::commands;

template <>
inline constexpr auto record<gui_commands::TrivyVuln> = record_def<gui_commands::TrivyVuln>(
    "TrivyVuln", field("VulnerabilityID", &gui_commands::TrivyVuln::vulnerability_id),
    field("Severity", &gui_commands::TrivyVuln::severity), field("PkgName", &gui_commands::TrivyVuln::pkg_name),
    field("InstalledVersion", &gui_commands::TrivyVuln::installed_version),
    field("FixedVersion", &gui_commands::TrivyVuln::fixed_version), field("Title", &gui_commands::TrivyVuln::title),
    field("Description", &gui_commands::TrivyVuln::description),
    field("PrimaryURL", &gui_commands::TrivyVuln::primary_url));
template <>
inline constexpr auto record<gui_commands::TrivyResultEntry> = record_def<gui_commands::TrivyResultEntry>(
    "TrivyResultEntry", field("Target", &gui_commands::TrivyResultEntry::target),
    field("Vulnerabilities", &gui_commands::TrivyResultEntry::vulnerabilities));
template <>
inline constexpr auto record<gui_commands::TrivyOutput> =
    record_def<gui_commands::TrivyOutput>("TrivyOutput", field("Results", &gui_commands::TrivyOutput::results));
template <>
inline constexpr auto record<gui_commands::ScanVulnerability> = record_def<gui_commands::ScanVulnerability>(
    "ScanVulnerability", field("id", &gui_commands::ScanVulnerability::id),
    field("severity", &gui_commands::ScanVulnerability::severity),
    field("pkg_name", &gui_commands::ScanVulnerability::pkg_name),
    field("installed_version", &gui_commands::ScanVulnerability::installed_version),
    field("fixed_version", &gui_commands::ScanVulnerability::fixed_version),
    field("title", &gui_commands::ScanVulnerability::title),
    field("description", &gui_commands::ScanVulnerability::description),
    field("primary_url", &gui_commands::ScanVulnerability::primary_url));
template <>
inline constexpr auto record<gui_commands::ScanSummary> = record_def<gui_commands::ScanSummary>(
    "ScanSummary", field("critical", &gui_commands::ScanSummary::critical),
    field("high", &gui_commands::ScanSummary::high), field("medium", &gui_commands::ScanSummary::medium),
    field("low", &gui_commands::ScanSummary::low), field("unknown", &gui_commands::ScanSummary::unknown));
template <>
inline constexpr auto record<gui_commands::ScanResult> = record_def<gui_commands::ScanResult>(
    "ScanResult", field("target", &gui_commands::ScanResult::target),
    field("vulnerabilities", &gui_commands::ScanResult::vulnerabilities),
    field("summary", &gui_commands::ScanResult::summary));
template <>
inline constexpr auto record<gui_commands::ScanProgress> =
    record_def<gui_commands::ScanProgress>("ScanProgress", field("message", &gui_commands::ScanProgress::message));
template <>
inline constexpr auto enumeration<gui_commands::ScanEvent> =
    internally_tagged("ScanEvent", "type", &gui_commands::ScanEvent::value, "Scanning", "Progress", "Result");

// Compiled once, in trivy_records.cpp.
#define TIDEWHARF_GUI_COMMANDS_TRIVY_RECORDS(X) \
  X(gui_commands::TrivyVuln) \
  X(gui_commands::TrivyResultEntry) \
  X(gui_commands::TrivyOutput) \
  X(gui_commands::ScanVulnerability) \
  X(gui_commands::ScanSummary) \
  X(gui_commands::ScanResult) \
  X(gui_commands::ScanProgress)
#define TIDEWHARF_GUI_COMMANDS_TRIVY_VARIANTS(X) X(gui_commands::ScanEvent)
TIDEWHARF_GUI_COMMANDS_TRIVY_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_COMMANDS_TRIVY_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
