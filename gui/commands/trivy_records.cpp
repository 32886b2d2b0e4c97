#include "gui/commands/trivy_records.hpp"

#include "platform/unicode_lower.hpp"

namespace tidewharf::gui::commands {

ScanResult summarize_trivy_output(TrivyOutput report) {
  ScanResult result;
  if (!report.results) return result;
  for (auto& entry : *report.results) {
    if (result.target.empty() && entry.target) result.target = *entry.target;
    if (!entry.vulnerabilities) continue;
    for (auto& v : *entry.vulnerabilities) {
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
