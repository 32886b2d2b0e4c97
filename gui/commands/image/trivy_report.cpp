#include "gui/commands/image/trivy_report.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "json/document_check.hpp"
#include "json/pull_reader.hpp"
#include "json/sorted_text_reader.hpp"

namespace tidewharf::gui::commands {

namespace {

// A known key met twice, or a value of a form other than the plain one:
// reading in the order of the bytes gives up there.
struct NotPlain {};

// Null (nothing to read) or the given kind (left to be read); else gives up.
bool null_or(json::PullReader& r, json::ValueKind kind) {
  const json::ValueKind next = r.peek();
  if (next == json::ValueKind::Null) {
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

// The findings' texts, from the reading of the report to the threads that
// read them as records: in runs, each with its place among the runs.
class FindingTexts {
 public:
  static constexpr std::size_t kRunSize = 512;

  struct Run {
    std::size_t place = 0;
    std::size_t bytes = 0;
    std::vector<std::string_view> texts;
  };

  void add(std::string_view text) {
    filling_.bytes += text.size();
    filling_.texts.push_back(text);
    if (filling_.texts.size() == kRunSize) hand_on();
  }
  // The last run handed on; the readers end once all are taken.
  void finish() {
    if (!filling_.texts.empty()) hand_on();
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // Nothing more is taken: the reading gave up or a reader failed.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
      queued_.clear();
    }
    changed_.notify_all();
  }
  // The next run, or nothing once closed and drained.
  std::optional<Run> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !queued_.empty(); });
    if (queued_.empty()) return std::nullopt;
    Run run = std::move(queued_.front());
    queued_.pop_front();
    return run;
  }

 private:
  void hand_on() {
    filling_.place = runs_++;
    {
      const std::lock_guard lock(mutex_);
      if (!closed_) queued_.push_back(std::move(filling_));
    }
    changed_.notify_one();
    filling_ = Run{};
    filling_.texts.reserve(kRunSize);
  }

  Run filling_;
  std::size_t runs_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Run> queued_;
  bool closed_ = false;
};

// Stops the readers however the reading of the report ends; once they
// have taken every run it changes nothing.
struct ReadersStopped {
  FindingTexts& texts;
  ~ReadersStopped() { texts.stop(); }
};

// A run's findings summarised, with the run's place.
struct PlacedPart {
  std::size_t place = 0;
  ScanResult part;
};

// About the bytes of a finding's entry beyond the texts its report entry
// holds: its eight keys are about as long as the report's.
constexpr std::size_t kEntryRoom = 64;

// One reader's share: runs of findings, each finding read as its record
// from its own text and summarised into the run's part.
std::vector<PlacedPart> read_findings(FindingTexts& texts) {
  std::vector<PlacedPart> parts;
  try {
    while (auto run = texts.next()) {
      PlacedPart placed{run->place, {}};
      placed.part.vulnerabilities.reserve(run->bytes + kEntryRoom * run->texts.size());
      for (const std::string_view text : run->texts) {
        json::PullReader r(text);
        json::TextSource finding(r);
        TrivyVuln record = json::codec<TrivyVuln>::read(finding);
        finding.finish();
        add_scan_finding(placed.part, std::move(record));
      }
      parts.push_back(std::move(placed));
    }
  } catch (...) {
    texts.stop();
    throw;
  }
  return parts;
}

// A report of a few findings is read on one thread; a large one on up to
// eight, one per megabyte, leaving a core to the reading of the report and
// one to its check.
std::size_t reader_count(std::size_t report_bytes) {
  constexpr std::size_t kBytesPerReader = std::size_t{1} << 20;
  constexpr std::size_t kMostReaders = 8;
  const std::size_t cores = std::thread::hardware_concurrency();
  const std::size_t spare = cores > 3 ? cores - 2 : 1;
  return std::clamp<std::size_t>(report_bytes / kBytesPerReader, 1, std::min(kMostReaders, spare));
}

// One entry of "Results" as an object; each finding's text is handed on to
// be read as its record, so the report's findings are never held as
// records together.
void read_plain_entry(json::PullReader& r, std::string& target_found, FindingTexts& findings) {
  if (r.peek() != json::ValueKind::Object) throw NotPlain{};
  r.begin_object();
  std::optional<std::string> target;
  bool target_seen = false;
  bool findings_seen = false;
  while (auto key = r.next_key()) {
    if (*key == "Target") {
      mark_seen(target_seen);
      if (null_or(r, json::ValueKind::String)) target = r.read_token().string;
    } else if (*key == "Vulnerabilities") {
      mark_seen(findings_seen);
      if (!null_or(r, json::ValueKind::Array)) continue;
      r.begin_array();
      while (r.next_element()) findings.add(r.read_value_text());
      r.end_array();
    } else {
      r.skip_value();
    }
  }
  r.end_object();
  take_scan_target(target_found, target);
}

// The report's structure in its plain form (objects with each known key
// once), read in the order of its bytes: the target, and the findings'
// texts handed on. Throws NotPlain or json::Error where it gives up.
std::string read_plain_structure(std::string_view bytes, FindingTexts& findings) {
  std::string target;
  json::PullReader r(bytes);
  if (r.peek() != json::ValueKind::Object) throw NotPlain{};
  r.begin_object();
  bool results_seen = false;
  while (auto key = r.next_key()) {
    if (*key != "Results") {
      r.skip_value();
      continue;
    }
    mark_seen(results_seen);
    if (!null_or(r, json::ValueKind::Array)) continue;
    r.begin_array();
    while (r.next_element()) read_plain_entry(r, target, findings);
    r.end_array();
  }
  r.end_object();
  r.finish();
  return target;
}

// The report in its plain form, read in the order of its bytes. Where that
// succeeds it gives what reading the sorted text gives: a record reads the
// same members in any order, and a finding's record reads the same from its
// own text as from within the report. Nothing for any other report, or one
// that is no document or fails to read: the sorted text then decides, and
// its fault or its reading's error is the one reported.
std::optional<ScanResult> read_plain_report(std::string_view bytes) {
  // The whole document is checked on a thread of its own (a skipped value
  // is checked for syntax only, and a finding read apart is not held to the
  // nesting limit of the whole), and the findings are read and summarised
  // on others, while this thread reads the structure. Every future waits
  // for its thread however the reading ends.
  std::future<void> checked = std::async(std::launch::async, [bytes] { json::check_document(bytes); });
  FindingTexts findings;
  std::vector<std::future<std::vector<PlacedPart>>> readers;
  // After the readers: they are stopped before their futures wait for them.
  const ReadersStopped stopped{findings};
  for (std::size_t i = reader_count(bytes.size()); i > 0; --i) {
    readers.push_back(std::async(std::launch::async, [&findings] { return read_findings(findings); }));
  }
  std::optional<std::string> target;
  try {
    target = read_plain_structure(bytes, findings);
    findings.finish();
  } catch (const NotPlain&) {
    findings.stop();
  } catch (const json::Error&) {
    findings.stop();
  }
  bool plain = target.has_value();
  std::vector<PlacedPart> parts;
  for (auto& reader : readers) {
    try {
      for (PlacedPart& placed : reader.get()) parts.push_back(std::move(placed));
    } catch (const json::Error&) {
      plain = false;
    }
  }
  try {
    checked.get();
  } catch (const json::Error&) {
    plain = false;
  }
  if (!plain) return std::nullopt;
  std::sort(parts.begin(), parts.end(), [](const PlacedPart& a, const PlacedPart& b) { return a.place < b.place; });
  ScanResult result;
  result.target = std::move(*target);
  for (PlacedPart& placed : parts) add_scan_part(result, std::move(placed.part));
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
  platform::GrowingBuffer bytes = std::move(bytes_);
  if (auto result = read_plain_report(bytes.view())) {
    outcome_ = std::move(*result);
    return {};
  }
  json::SortedTextReader sorted;
  sorted.feed(bytes.view());
  // The printed report is let go of before its sorted text is read.
  bytes = platform::GrowingBuffer();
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
