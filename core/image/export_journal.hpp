#pragma once

// An image export writes its archive to a hidden temporary beside the
// target (".<name>.<hex>.part") that only its commit renames into place.
// Each such file is written down before it is made, in a folder of records
// of the program's own, and forgotten once the export has renamed or
// removed it; a program killed half-way has its next start remove what the
// records name. A record only ever names a file the export made, and the
// removal checks that the file there is still that one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::image {

struct ExportJournalRecord {
  std::string partial_file;
  // The file's identity once it is made; until then only an empty regular
  // file of that name is taken for it.
  std::optional<std::uint64_t> device;
  std::optional<std::uint64_t> inode;
};

// Each program's folder under its data folder. A start removes what every
// record in its folder names, so neither program's folder ever holds an
// export of the other in flight.
std::filesystem::path daemon_export_journal_dir(const std::filesystem::path& data_dir);
std::filesystem::path desktop_export_journal_dir(const std::filesystem::path& data_dir);

// The record of one export in flight, removed when this goes (by then the
// export has renamed or removed its file). Blocking file work.
class ExportJournalEntry {
 public:
  explicit ExportJournalEntry(std::filesystem::path folder);
  ~ExportJournalEntry();
  ExportJournalEntry(const ExportJournalEntry&) = delete;
  ExportJournalEntry& operator=(const ExportJournalEntry&) = delete;

  // Before the file is made at `partial`; then its identity from the open
  // descriptor. Each throws CoreApiError Io when the record cannot be
  // written (the export then does not go ahead).
  void note_partial_file(const std::filesystem::path& partial);
  void note_identity(int fd);

 private:
  void save();
  std::filesystem::path folder_;
  std::filesystem::path file_;
  ExportJournalRecord record_;
  bool saved_ = false;
};

// Removes the partial files the records in `folder` name, each only while
// it is still the file its export made (a regular file, not a link, of the
// recorded identity), then the records. Called at a program's start before
// any export of its own; each removal is logged, nothing is thrown.
void remove_interrupted_exports(const std::filesystem::path& folder);

}  // namespace tidewharf::core::image

namespace tidewharf::json {

template <>
inline constexpr auto record<core::image::ExportJournalRecord> = record_def<core::image::ExportJournalRecord>(
    "ExportJournalRecord", field("partialFile", &core::image::ExportJournalRecord::partial_file),
    field("device", &core::image::ExportJournalRecord::device),
    field("inode", &core::image::ExportJournalRecord::inode));

// Compiled once, in export_journal.cpp.
#define TIDEWHARF_CORE_IMAGE_EXPORT_JOURNAL_RECORDS(X) X(core::image::ExportJournalRecord)
TIDEWHARF_CORE_IMAGE_EXPORT_JOURNAL_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
