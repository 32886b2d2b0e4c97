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
      result.vulnerabilities.push_back({std::move(v.vulnerability_id), std::move(v.severity), std::move(v.pkg_name),
                                        std::move(v.installed_version), std::move(v.fixed_version),
                                        std::move(v.title), std::move(v.description), std::move(v.primary_url)});
    }
  }
  return result;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_TRIVY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_TRIVY_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
}  // namespace tidewharf::json
