#include "gui/commands/logs/log_export.hpp"

#include <re2/re2.h>

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/k8s/time.hpp"
#include "gui/commands/logs/logs.hpp"
#include "json/record.hpp"
#include "platform/file_replacement.hpp"

namespace tidewharf::gui::commands {

namespace {

constexpr std::size_t kExportBuffer = 8192;

}  // namespace

class LogExportWriter::File {
 public:
  explicit File(const std::filesystem::path& target) {
    buffer_.reserve(kExportBuffer);
    try {
      file_ = platform::FileReplacement::open(target, 0644);
    } catch (const std::filesystem::filesystem_error& e) {
      throw ExportLogsFailure("Failed to create file: " + e.code().message());
    }
  }

  void write(std::string_view bytes) {
    try {
      if (buffer_.size() + bytes.size() > kExportBuffer) drain();
      if (bytes.size() >= kExportBuffer) {
        file_.write_all(bytes);
      } else {
        buffer_.append(bytes);
      }
    } catch (const std::filesystem::filesystem_error& e) {
      throw ExportLogsFailure("Failed to write file: " + e.code().message());
    }
  }

  void commit() {
    try {
      drain();
      file_.commit();
    } catch (const std::filesystem::filesystem_error& e) {
      throw ExportLogsFailure("Failed to flush file: " + e.code().message());
    }
  }

 private:
  void drain() {
    if (buffer_.empty()) return;
    file_.write_all(buffer_);
    buffer_.clear();
  }

  platform::FileReplacement file_;
  std::string buffer_;
};

LogExportWriter::LogExportWriter(const std::filesystem::path& target, std::string_view format,
                                 std::string_view subject_key, std::string_view subject,
                                 std::optional<ipc::FilterState> filter)
    : filter_(std::move(filter)), as_json_(format == "json") {
  try {
    pattern_ = build_filter_regex(filter_);
  } catch (const InvalidLogPattern& e) {
    throw ExportLogsFailure(e.what());
  }
  lowered_ = lower_case_keyword(filter_);
  file_ = std::make_unique<File>(target);
  if (!as_json_) return;
  nlohmann::ordered_json header;
  header[std::string(subject_key)] = std::string(subject);
  header["exported_at"] = core::k8s::format_timestamp(core::k8s::now_utc());
  header["filter"] = filter_ ? nlohmann::ordered_json(filter_->keyword) : nlohmann::ordered_json();
  std::string text = json::compact_text(header);
  text.pop_back();  // the closing brace: the entries follow
  text += ",\"entries\":[";
  file_->write(text);
}

LogExportWriter::~LogExportWriter() = default;

void LogExportWriter::add(std::string timestamp, std::string stream, std::string message) {
  if (!log_line_matches_filter(timestamp, stream, message, filter_, pattern_.get(), &lowered_)) return;
  if (as_json_) {
    if (!first_) file_->write(",");
    first_ = false;
    file_->write(serialize_log_entry(LogExportEntry{std::move(timestamp), std::move(stream), std::move(message)}));
    return;
  }
  std::string line;
  line.reserve(timestamp.size() + stream.size() + message.size() + 6);
  line.append(timestamp).append(" [").append(stream).append("] ").append(message).append("\n");
  file_->write(line);
}

void LogExportWriter::finish() {
  if (as_json_) file_->write("]}");
  file_->commit();
}

}  // namespace tidewharf::gui::commands
