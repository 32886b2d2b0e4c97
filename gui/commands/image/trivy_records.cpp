#include "gui/commands/image/trivy_records.hpp"

#include "platform/unicode_lower.hpp"

namespace tidewharf::gui::commands {

namespace {

// About the bytes of a finding's entry besides its texts: its eight keys,
// their quotes, colons and commas, and null for absent texts.
constexpr std::size_t kFindingEntryFrame = 136;

std::size_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// About the size of the findings' text, so that a report of many findings
// is written into one buffer instead of a doubling series of them.
std::size_t findings_text_size(const std::vector<TrivyResultEntry>& entries) {
  std::size_t bytes = 0;
  for (const auto& entry : entries) {
    if (!entry.vulnerabilities) continue;
    for (const TrivyVuln& v : *entry.vulnerabilities) {
      bytes += kFindingEntryFrame + v.vulnerability_id.size() + v.severity.size() + v.pkg_name.size() +
               v.installed_version.size() + text_size(v.fixed_version) + text_size(v.title) +
               text_size(v.description) + text_size(v.primary_url);
    }
  }
  return bytes;
}

}  // namespace

void take_scan_target(std::string& target, const std::optional<std::string>& entry_target) {
  if (target.empty() && entry_target) target = *entry_target;
}

void add_scan_finding(ScanResult& result, TrivyVuln v) {
  const std::string severity = platform::unicode_upper(v.severity);
  if (severity == "CRITICAL") {
    ++result.summary.critical;
  } else if (severity == "HIGH") {
    ++result.summary.high;
  } else if (severity == "MEDIUM") {
    ++result.summary.medium;
  } else if (severity == "LOW") {
    ++result.summary.low;
  } else {
    ++result.summary.unknown;
  }
  const ScanVulnerability finding{std::move(v.vulnerability_id), std::move(v.severity), std::move(v.pkg_name),
                                  std::move(v.installed_version), std::move(v.fixed_version),
                                  std::move(v.title), std::move(v.description), std::move(v.primary_url)};
  result.vulnerabilities.push_back(finding);
}

void add_scan_part(ScanResult& result, ScanResult&& part) {
  result.vulnerabilities.append(std::move(part.vulnerabilities));
  result.summary.critical += part.summary.critical;
  result.summary.high += part.summary.high;
  result.summary.medium += part.summary.medium;
  result.summary.low += part.summary.low;
  result.summary.unknown += part.summary.unknown;
}

ScanResult summarize_trivy_output(TrivyOutput report) {
  ScanResult result;
  if (!report.results) return result;
  result.vulnerabilities.reserve(findings_text_size(*report.results));
  for (auto& entry : *report.results) {
    take_scan_target(result.target, entry.target);
    if (!entry.vulnerabilities) continue;
    for (auto& v : *entry.vulnerabilities) add_scan_finding(result, std::move(v));
    // Each target's findings are let go of once written: a large report is
    // never held twice over.
    std::vector<TrivyVuln>().swap(*entry.vulnerabilities);
  }
  return result;
}

TrivyOutput read_trivy_output(std::string_view sorted_text) {
  // The text holds its members in the order of the tree's keys, each key
  // once, so reading it meets every value in the order and with the faults
  // reading the tree would.
  try {
    return json::read_text<TrivyOutput>(sorted_text);
  } catch (const json::ReadError& e) {
    throw json::ReadError(e.message());
  }
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_TRIVY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_TRIVY_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
}  // namespace tidewharf::json
