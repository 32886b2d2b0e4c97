#include "gui/commands/trivy_report.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>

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

// Findings read, on their way to the thread that summarises and writes
// them: a batch at a time, in order, at most kQueuedBatches waiting.
class FindingBatches {
 public:
  static constexpr std::size_t kBatchSize = 512;
  static constexpr std::size_t kQueuedBatches = 8;

  void add(TrivyVuln finding) {
    filling_.push_back(std::move(finding));
    if (filling_.size() == kBatchSize) hand_on();
  }
  // The last batch handed on, and the writer told there are no more.
  void finish() {
    if (!filling_.empty()) hand_on();
    close();
  }
  // Also when the reading gave up (the writer then stops) or the writer
  // ended (the reading then hands on nothing more).
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // The next batch, or nothing once closed and drained.
  std::optional<std::vector<TrivyVuln>> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !queued_.empty(); });
    if (queued_.empty()) return std::nullopt;
    std::vector<TrivyVuln> batch = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return batch;
  }

 private:
  // Once closed nobody takes batches any more: the writer has ended (its
  // failure is what its future gives), so the batch is let go of.
  void hand_on() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closed_ || queued_.size() < kQueuedBatches; });
      if (!closed_) queued_.push_back(std::move(filling_));
    }
    changed_.notify_all();
    filling_ = {};
    filling_.reserve(kBatchSize);
  }

  std::vector<TrivyVuln> filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<TrivyVuln>> queued_;
  bool closed_ = false;
};

// Closes the batches however the reading or the writing ends.
struct BatchesClosed {
  FindingBatches& batches;
  ~BatchesClosed() { batches.close(); }
};

// One entry of "Results" as an object; each finding is read as its record
// and handed on to be summarised, so the report's findings are never held
// as records together.
void read_plain_entry(json::PullReader& r, std::string& target_found, FindingBatches& findings) {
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
      while (r.next_element()) {
        json::TextSource finding(r);
        findings.add(json::codec<TrivyVuln>::read(finding));
        finding.finish();
      }
      r.end_array();
    } else {
      r.skip_value();
    }
  }
  r.end_object();
  take_scan_target(target_found, target);
}

// The report in its plain form (objects with each known key once), read in
// the order of its bytes. Where that succeeds it gives what reading the
// sorted text gives: a record reads the same members in any order. Nothing
// for any other report, or one that is no document or fails to read: the
// sorted text then decides, and its fault or its reading's error is the one
// reported.
std::optional<ScanResult> read_plain_report(std::string_view bytes) {
  // The whole document is checked on a thread of its own while the records
  // are read (a skipped value is checked for syntax only), and the findings
  // are summarised and written on another; each future waits for its
  // thread also when the reading fails.
  std::future<void> checked = std::async(std::launch::async, [bytes] { json::check_document(bytes); });
  FindingBatches findings;
  // The findings' text is about as long as the report's. Its room is taken
  // here, not on the writer's thread, whose own allocator would keep it
  // once freed.
  ScanResult prepared;
  prepared.vulnerabilities.reserve(bytes.size());
  std::future<ScanResult> written = std::async(std::launch::async, [&findings, result = std::move(prepared)]() mutable {
    const BatchesClosed writer_ended{findings};
    while (auto batch = findings.next()) {
      for (TrivyVuln& finding : *batch) add_scan_finding(result, std::move(finding));
    }
    return std::move(result);
  });
  // After the writer's future: the batches are closed before it waits for
  // the writer, however the reading ends.
  const BatchesClosed closed{findings};
  std::string target;
  try {
    json::PullReader r(bytes);
    if (r.peek() != json::ValueKind::Object) return std::nullopt;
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
    checked.get();
  } catch (const NotPlain&) {
    return std::nullopt;
  } catch (const json::Error&) {
    return std::nullopt;
  }
  findings.finish();
  ScanResult result = written.get();
  result.target = std::move(target);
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
