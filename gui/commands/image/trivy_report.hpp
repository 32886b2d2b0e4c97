#pragma once

// The desktop program's reader of a scan's report: it keeps the bytes as
// the scanner prints them and, once the scanner is done, reads the findings
// from them straight into the result the front-end gets, instead of making
// the report's sorted text first and reading that again.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/trivy/scan.hpp"
#include "gui/commands/image/trivy_records.hpp"
#include "platform/growing_buffer.hpp"

namespace tidewharf::gui::commands {

// The summarised report, or the text of the error the front-end gets
// ("Failed to parse scan output: " and the reading's error).
using ScanOutcome = std::variant<ScanResult, std::string>;

// The outcome of a report given as its compact, key-sorted text.
ScanOutcome read_scan_outcome(std::string_view sorted_text);

// The outcome is always what read_scan_outcome gives for the report's
// sorted text, and a report that is no JSON document fails finish() with
// the fault the sorted text reader finds.
class ScanReportReader final : public core::trivy::TrivyReportReader {
 public:
  void feed(std::string_view bytes) override { bytes_.append(bytes); }
  // Reads the report and keeps the outcome; the result frame's text is
  // left empty.
  json::SortedJsonText finish() override;

  // The outcome, once, after finish(); throws std::logic_error before.
  ScanOutcome take_outcome();

 private:
  platform::GrowingBuffer bytes_;
  std::optional<ScanOutcome> outcome_;
};

}  // namespace tidewharf::gui::commands
