#pragma once

// A log export file, as the container and pod log exports write it: plain
// lines ("<timestamp> [<stream>] <message>") or one JSON document (a header
// naming what was exported, the entries, "]}"), only the lines that pass
// the search filter. Written through an 8 KiB buffer to where the output
// file puts it (core/async/output_file.hpp): a pipe or a device in place,
// without holding a thread while its reader is slow or absent; anything
// else to a temporary beside the chosen path, renamed over the path once
// the whole log is in it, so a failed export leaves no new file and never
// spoils one that was there; a link at the path stays and the file it
// names is replaced, keeping its permission bits.
// Every failure is an ExportLogsFailure with the text the user sees.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "ipc_types/log_filter.hpp"

namespace re2 {
class RE2;
}

namespace tidewharf::gui::commands {

class LogExportWriter {
 public:
  // Compiles the filter ("Invalid regex: "), then opens the file ("Failed
  // to create file: ") and, for "json", writes the header with
  // `subject_key` ("container", "pod") set to `subject`.
  static boost::asio::awaitable<LogExportWriter> open(std::filesystem::path target, std::string format,
                                                      std::string subject_key, std::string subject,
                                                      std::optional<ipc::FilterState> filter);
  LogExportWriter(LogExportWriter&&) noexcept;
  LogExportWriter& operator=(LogExportWriter&&) noexcept;
  ~LogExportWriter();

  // Writes the line when it passes the filter ("Failed to write file: ").
  boost::asio::awaitable<void> add(std::string timestamp, std::string stream, std::string message);
  // The trailer, the flush and the rename ("Failed to flush file: ").
  boost::asio::awaitable<void> finish();

 private:
  class File;
  LogExportWriter(std::optional<ipc::FilterState> filter, bool as_json);
  std::optional<ipc::FilterState> filter_;
  std::shared_ptr<const re2::RE2> pattern_;
  std::string lowered_;
  bool as_json_;
  bool first_ = true;
  std::unique_ptr<File> file_;
};

}  // namespace tidewharf::gui::commands
