/*
 * Keeps a record on disk of each export under way, so that a partial file left by a killed process
 * can be found and removed later. An ExportJournalEntry first records the file's path, then its
 * device and inode, and deletes the record when it is destroyed. Records that survive belong to
 * interrupted exports, and remove_interrupted_exports works through them. The identity has to be
 * noted before the first byte is written, because a record without one matches only an empty file.
 */
#include "core/image/export_journal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "json/writer.hpp"
#include "platform/logging.hpp"
#include "platform/record_folder.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_IMAGE_EXPORT_JOURNAL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::image {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> export_journal_log() {
  return platform::module_logger("tidewharf_core::image::export_journal");
}

// Whether the file at the record's name is still the one the export made.
bool is_recorded_partial(const ExportJournalRecord& record, const struct stat& st) {
  // The caller uses lstat, so a symbolic link now standing at the name is refused here, not
  // followed.
  if (!S_ISREG(st.st_mode)) return false;
  if (record.device && record.inode) {
    return static_cast<std::uint64_t>(st.st_dev) == *record.device &&
           static_cast<std::uint64_t>(st.st_ino) == *record.inode;
  }
  // Made, but killed before its identity was written down: nothing was
  // written into it yet.
  return st.st_size == 0;
}

void remove_recorded_partial(const fs::path& record_file, const ExportJournalRecord& record) {
  const auto log = export_journal_log();
  struct stat st {};
  if (::lstat(record.partial_file.c_str(), &st) != 0) {
    // A file already gone needs no cleaning and no warning.
    if (errno != ENOENT) {
      log->warn("interrupted export: cannot look at {}: {}", record.partial_file, std::generic_category().message(errno));
    }
    return;
  }
  if (!is_recorded_partial(record, st)) {
    log->warn("interrupted export: {} is no longer the file the export made; left as it is", record.partial_file);
    return;
  }
  if (::unlink(record.partial_file.c_str()) != 0) {
    log->warn("interrupted export: removing {} failed: {}", record.partial_file, std::generic_category().message(errno));
    return;
  }
  log->info("interrupted export: removed its partial file {} ({})", record.partial_file, record_file.filename().string());
}

}  // namespace

// Separate folders, so that clearing the records of one leaves those of the other alone.
fs::path daemon_export_journal_dir(const fs::path& data_dir) { return data_dir / "export-journal"; }
fs::path desktop_export_journal_dir(const fs::path& data_dir) { return data_dir / "export-journal-desktop"; }

ExportJournalEntry::ExportJournalEntry(fs::path folder)
    : folder_(std::move(folder)), file_(folder_ / (host_resolver::random_uuid_v4() + ".json")) {}

ExportJournalEntry::~ExportJournalEntry() {
  // Nothing was written, so there is no record to remove.
  if (!saved_) return;
  std::error_code ec;
  fs::remove(file_, ec);
  if (ec) export_journal_log()->warn("removing the export record {} failed: {}", file_.string(), ec.message());
}

void ExportJournalEntry::note_partial_file(const fs::path& partial) {
  // Made absolute because the process that cleans up may run in another working directory. The new
  // record also drops any identity noted earlier.
  record_ = ExportJournalRecord{.partial_file = fs::absolute(partial).string()};
  save();
}

// Takes the identity from the open descriptor, so it belongs to the file being written even if its
// name has since been reused.
void ExportJournalEntry::note_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::error_code code(errno, std::generic_category());
    throw error::CoreApiError(error::IoError{code, "cannot record the export: " + code.message()});
  }
  record_.device = static_cast<std::uint64_t>(st.st_dev);
  record_.inode = static_cast<std::uint64_t>(st.st_ino);
  save();
}

void ExportJournalEntry::save() {
  try {
    // Set before the write, so that the destructor also clears up after a write that failed
    // midway; removing a file that is not there is no error.
    saved_ = true;
    platform::write_record_file(folder_, file_.filename().string(), json::write_pretty(json::to_ordered(record_)));
  } catch (const fs::filesystem_error& e) {
    throw error::CoreApiError(error::IoError{e.code(), std::string("cannot record the export: ") + e.what()});
  }
}

// Treats every record in the folder as left over, so run it only while no export is using that
// folder.
void remove_interrupted_exports(const fs::path& folder) {
  for (const auto& [path, text] : platform::read_record_files(folder)) {
    try {
      remove_recorded_partial(path, json::read_text<ExportJournalRecord>(text));
    } catch (const json::Error& e) {
      export_journal_log()->warn("dropping the unreadable export record {}: {}", path.string(), e.what());
    }
    std::error_code gone;
    // The record goes whatever became of the partial file, even when that was left in place or the
    // record could not be read.
    fs::remove(path, gone);
  }
}

}  // namespace tidewharf::core::image
