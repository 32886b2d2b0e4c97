/*
 * Keeps one JSON file per running backup and, at a later start, undoes what the files still found
 * there describe. A backup saves its record before each change and removes it when its own undo is
 * done, so a leftover file means an interrupted run or an engine that could not be reached.
 * Recovery reads the records oldest first, asks the caller for each one's engine, and then either
 * undoes all of it, or clears the local files and keeps the record for another start, or tells the
 * user and forgets it.
 */
#include "core/backup/backup_journal.hpp"

#include <algorithm>
#include <system_error>

#include "core/backup/engine_steps.hpp"
#include "core/backup/stale_helpers.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/core_api_error.hpp"
#include "json/writer.hpp"
#include "platform/logging.hpp"
#include "platform/record_folder.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_BACKUP_JOURNAL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::backup {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> journal_log() { return platform::module_logger("tidewharf_core::backup::journal"); }

// Saving and forgetting both take the path from here, so a job id leads to the same file in either
// case.
fs::path journal_file(const fs::path& folder, const std::string& job_id) { return folder / (job_id + ".json"); }

// A local path of the record, removed with what it holds; each outcome logged.
void remove_recorded_path(const BackupJournalRecord& record, const std::optional<std::string>& path, const char* what) {
  // A path the record does not hold is skipped. One that is already gone makes remove_all return 0
  // without an error, so repeating the removal at a later start is harmless and logs nothing.
  if (!path) return;
  std::error_code ec;
  const auto removed = fs::remove_all(*path, ec);
  // Checked before the count, because on an error remove_all returns the largest possible value,
  // which would pass for a success.
  if (ec) {
    journal_log()->warn("interrupted backup {}: removing its {} {} failed: {}", record.job_id, what, *path, ec.message());
  } else if (removed > 0) {
    journal_log()->info("interrupted backup {}: removed its {} {}", record.job_id, what, *path);
  }
}

// What the user is told, once, of a backup whose engine can never be reached
// again: which container on which host it left paused, and what to undo
// there.
std::string left_for_the_user(const BackupJournalRecord& record, const std::string& host) {
  std::string text = "interrupted backup " + record.job_id + ": ";
  text += record.paused_container
              ? "container " + *record.paused_container + " on " + host + " was left paused and"
              : "the engine of container " + record.container_id + " on " + host;
  text += " cannot be reached again from here; undo the backup on that engine by hand: ";
  std::vector<std::string> steps;
  if (record.paused_container) steps.push_back("unpause container " + *record.paused_container);
  // Added whatever the record holds, since helpers are not listed in it; the list of steps is
  // therefore never empty.
  steps.push_back("remove any containers labelled " + std::string(kBackupJobLabel) + "=" + record.job_id);
  if (record.committed_image) steps.push_back("remove image " + *record.committed_image);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The last step is joined with "and", the others with a comma: three steps read "a, b and c",
    // two read "a and b".
    if (i > 0) text += i + 1 == steps.size() ? " and " : ", ";
    text += steps[i];
  }
  return text + ". The record is forgotten";
}

}  // namespace

BackupJournal::BackupJournal(fs::path folder, BackupJournalRecord record)
    : folder_(std::move(folder)), record_(std::move(record)) {}

fs::path BackupJournal::file() const { return journal_file(folder_, record_.job_id); }

void BackupJournal::save() const {
  try {
    // The whole record is written each time, not just the change. A filesystem error is turned
    // into an API error and thrown, which stops the backup before the change it was about to make.
    platform::write_record_file(folder_, file().filename().string(), json::write_pretty(json::to_ordered(record_)));
  } catch (const fs::filesystem_error& e) {
    throw error::CoreApiError(error::IoError{e.code(), std::string("cannot record the backup: ") + e.what()});
  }
}

void BackupJournal::remove() const { forget_interrupted_backup(folder_, record_.job_id); }

std::vector<BackupJournalRecord> read_interrupted_backups(const fs::path& folder) {
  std::vector<std::pair<fs::file_time_type, BackupJournalRecord>> found;
  for (const auto& [path, text] : platform::read_record_files(folder)) {
    try {
      auto record = json::read_text<BackupJournalRecord>(text);
      std::error_code time_ec;
      // With an error code given, a file whose time cannot be read does not throw; it gets the
      // earliest possible time and sorts first.
      found.emplace_back(fs::last_write_time(path, time_ec), std::move(record));
    } catch (const json::Error& e) {
      journal_log()->warn("dropping the unreadable backup record {}: {}", path.string(), e.what());
      std::error_code gone;
      // A record that does not parse cannot be acted on, so it is deleted rather than met again at
      // each start. The second error code keeps a failed deletion from ending the loop.
      fs::remove(path, gone);
    }
  }
  // Only the times are compared, and the stable sort keeps records of equal time in the order they
  // were read.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BackupJournalRecord> records;
  for (auto& [time, record] : found) records.push_back(std::move(record));
  return records;
}

// Each engine step catches its own failure, logs it and lets the next one run, so an unpause that
// fails does not keep the image or the files from being removed.
asio::awaitable<void> undo_interrupted_backup(engine::EngineClient& client, const BackupJournalRecord& record) {
  const auto log = journal_log();
  if (record.paused_container) {
    std::optional<std::string> failed;
    try {
      co_await unpause_container(client, *record.paused_container);
    } catch (const std::exception& e) {
      failed = e.what();
    }
    if (failed) {
      log->warn("interrupted backup {}: unpausing container {} failed: {}", record.job_id, *record.paused_container,
                *failed);
    } else {
      log->info("interrupted backup {}: unpaused container {}", record.job_id, *record.paused_container);
    }
  }
  {
    // The second label narrows the search to this job's helpers, so those of a backup running now
    // are left alone.
    std::vector<std::string> labels{"tidewharf.backup=true", std::string(kBackupJobLabel) + "=" + record.job_id};
    // Only that backup's helpers carry its id: one made in the last second
    // before the daemon went is the backup's too.
    const auto any_time = std::chrono::system_clock::time_point::max();
    std::optional<std::string> failed;
    try {
      co_await remove_stale_helpers(client, std::move(labels), any_time);
    } catch (const std::exception& e) {
      failed = e.what();
    }
    if (failed) {
      log->warn("interrupted backup {}: removing its helper containers failed: {}", record.job_id, *failed);
    } else {
      log->info("interrupted backup {}: removed its helper containers", record.job_id);
    }
  }
  // The name was recorded before the commit was asked for, so the image may never have been made;
  // an error from removing it is then logged like any other.
  if (record.committed_image) {
    std::optional<std::string> failed;
    try {
      co_await remove_image(client, *record.committed_image, true, false);
    } catch (const std::exception& e) {
      failed = e.what();
    }
    if (failed) {
      log->warn("interrupted backup {}: removing image {} failed: {}", record.job_id, *record.committed_image, *failed);
    } else {
      log->info("interrupted backup {}: removed image {}", record.job_id, *record.committed_image);
    }
  }
  undo_interrupted_backup_files(record);
}

// Touches only local paths and needs no engine, which is why recovery also calls it when the
// engine is out of reach.
void undo_interrupted_backup_files(const BackupJournalRecord& record) {
  remove_recorded_path(record, record.staging_folder, "staging folder");
  remove_recorded_path(record, record.partial_output, "partial archive");
}

void forget_interrupted_backup(const fs::path& folder, const std::string& job_id) {
  std::error_code ec;
  // A file that is already missing is not an error for fs::remove, so forgetting a record twice
  // does no harm. Other failures are logged, not thrown.
  fs::remove(journal_file(folder, job_id), ec);
  if (ec) journal_log()->warn("removing the record of backup {} failed: {}", job_id, ec.message());
}

// The folder is held by reference across suspensions, so the caller must keep it alive until the
// awaitable has finished. Records are worked through one after another.
asio::awaitable<void> recover_interrupted_backups(const fs::path& folder, InterruptedBackupEngine engine_of) {
  const auto records = read_interrupted_backups(folder);
  for (const auto& record : records) {
    journal_log()->info("undoing interrupted backup {} of container {} on host {}", record.job_id,
                        record.container_id, record.host_id);
    RecordEngine found = co_await engine_of(record);
    if (std::holds_alternative<EngineNotReachedNow>(found)) {
      journal_log()->warn("interrupted backup {}: its engine cannot be reached now; its engine steps wait for the "
                          "next start",
                          record.job_id);
      undo_interrupted_backup_files(record);
      // The record is kept on purpose, as the container, helpers and image still need the engine.
      // Its local paths are gone by then, and the next start passes over them quietly.
      continue;
    }
    if (const auto* never = std::get_if<EngineNeverReachable>(&found)) {
      // Retrying at every start would change nothing: told once, forgotten.
      undo_interrupted_backup_files(record);
      journal_log()->warn("{}", left_for_the_user(record, never->host));
      forget_interrupted_backup(folder, record.job_id);
      continue;
    }
    // Both outcomes without an engine have left the loop body above, so the client is what remains
    // here. The record is forgotten only after the undo has run, so an interruption in between
    // leads to another try.
    co_await undo_interrupted_backup(std::get<engine::EngineClient>(found), record);
    forget_interrupted_backup(folder, record.job_id);
  }
}

}  // namespace tidewharf::core::backup
