#include "gui/commands/trivy_report.hpp"

#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

#include "json/document_check.hpp"
#include "json/pull_reader.hpp"
#include "json/sorted_text_reader.hpp"

namespace tidewharf::gui::commands {

namespace {

using json::ValueKind;

// A known key met twice, or a value of a form other than the plain one:
// reading in the order of the bytes gives up there.
struct NotPlain {};

// Null (nothing to read) or the given kind (left to be read); else gives up.
bool null_or(json::PullReader& r, ValueKind kind) {
  const ValueKind next = r.peek();
  if (next == ValueKind::Null) {
    (void)r.read_token();
    return false;
  }
  if (next != kind) throw NotPlain{};
  return true;
}

void mark_seen(bool& seen) {
  if (seen) throw NotPlain{};
  seen = true;
}

// One entry of "Results" as an object; each finding is read as its record
// and summarised at once, so the report's findings are never held as
// records together.
void read_plain_entry(json::PullReader& r, ScanResult& result) {
  if (r.peek() != ValueKind::Object) throw NotPlain{};
  r.begin_object();
  std::optional<std::string> target;
  bool target_seen = false;
  bool findings_seen = false;
  while (auto key = r.next_key()) {
    if (*key == "Target") {
      mark_seen(target_seen);
      if (null_or(r, ValueKind::String)) target = r.read_token().string;
    } else if (*key == "Vulnerabilities") {
      mark_seen(findings_seen);
      if (!null_or(r, ValueKind::Array)) continue;
      r.begin_array();
      while (r.next_element()) {
        json::TextSource finding(r);
        add_scan_finding(result, json::codec<TrivyVuln>::read(finding));
        finding.finish();
      }
      r.end_array();
    } else {
      r.skip_value();
    }
  }
  r.end_object();
  take_scan_target(result, target);
}

// The report in its plain form (objects with each known key once), read in
// the order of its bytes. Where that succeeds it gives what reading the
// sorted text gives: a record reads the same members in any order. Nothing
// for any other report, or one that is no document or fails to read: the
// sorted text then decides, and its fault or its reading's error is the one
// reported.
std::optional<ScanResult> read_plain_report(std::string_view bytes) {
  // The whole document is checked on a thread of its own while the records
  // are read (a skipped value is checked for syntax only); the future waits
  // for it also when the reading fails.
  std::future<void> checked = std::async(std::launch::async, [bytes] { json::check_document(bytes); });
  ScanResult result;
  // The findings' text is about as long as the report's.
  result.vulnerabilities.reserve(bytes.size());
  try {
    json::PullReader r(bytes);
    if (r.peek() != ValueKind::Object) return std::nullopt;
    r.begin_object();
    bool results_seen = false;
    while (auto key = r.next_key()) {
      if (*key != "Results") {
        r.skip_value();
        continue;
      }
      mark_seen(results_seen);
      if (!null_or(r, ValueKind::Array)) continue;
      r.begin_array();
      while (r.next_element()) read_plain_entry(r, result);
      r.end_array();
    }
    r.end_object();
    r.finish();
    checked.get();
  } catch (const NotPlain&) {
    return std::nullopt;
  } catch (const json::Error&) {
    return std::nullopt;
  }
  return result;
}

}  // namespace

ScanOutcome read_scan_outcome(std::string_view sorted_text) {
  try {
    return summarize_trivy_output(read_trivy_output(sorted_text));
  } catch (const std::exception& e) {
    return std::string("Failed to parse scan output: ") + e.what();
  }
}

json::SortedJsonText ScanReportReader::finish() {
  std::string bytes = std::move(bytes_);
  if (auto result = read_plain_report(bytes)) {
    outcome_ = std::move(*result);
    return {};
  }
  json::SortedTextReader sorted;
  sorted.feed(bytes);
  std::string().swap(bytes);
  const std::string text = sorted.finish();
  outcome_ = read_scan_outcome(text);
  return {};
}

ScanOutcome ScanReportReader::take_outcome() {
  if (!outcome_) throw std::logic_error("the scan's report has not been read");
  ScanOutcome out = std::move(*outcome_);
  outcome_.reset();
  return out;
}

}  // namespace tidewharf::gui::commands
