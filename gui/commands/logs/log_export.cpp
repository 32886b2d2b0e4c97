/*
 * Writes log lines that pass a filter to a file, either as plain text or as one JSON object with
 * an array of entries. open() prepares the filter, creates the file and writes the JSON head;
 * add() is then called for each line, and finish() closes the JSON and commits. Output is gathered
 * in a buffer by File, whose file system errors become ExportLogsFailure. Without finish(),
 * buffered bytes are not written and the file is not committed.
 */
#include "gui/commands/logs/log_export.hpp"

#include <re2/re2.h>

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/async/output_file.hpp"
#include "core/k8s/time.hpp"
#include "gui/commands/logs/logs.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kExportBuffer = 8192;

// Runs a step of the file; a failure of the file system is the export's
// failure, its text after `what` ("Failed to write file: ").
asio::awaitable<void> file_step(const char* what, asio::awaitable<void> step) {
  try {
    co_await std::move(step);
  } catch (const std::filesystem::filesystem_error& e) {
    throw ExportLogsFailure(what + e.code().message());
  }
}

}  // namespace

// The buffered output file. Its public methods wrap the private steps in file_step, each with its
// own text for the failure.
class LogExportWriter::File {
 public:
  static asio::awaitable<std::unique_ptr<File>> open(std::filesystem::path target) {
    auto file = std::make_unique<File>();
    auto opening = file_step("Failed to create file: ", file->open_out(std::move(target)));
    co_await std::move(opening);
    co_return std::move(file);
  }

  File() { buffer_.reserve(kExportBuffer); }

  // `bytes` stays valid until the write is done.
  asio::awaitable<void> write(std::string_view bytes) {
    auto writing = file_step("Failed to write file: ", buffered_write(bytes));
    co_await std::move(writing);
  }

  asio::awaitable<void> commit() {
    auto committing = file_step("Failed to flush file: ", drain_and_commit());
    co_await std::move(committing);
  }

 private:
  asio::awaitable<void> open_out(std::filesystem::path target) {
    core::async::OutputFile::Options options;
    options.new_mode = 0644;
    auto opening = core::async::OutputFile::open(std::move(target), std::move(options));
    out_ = co_await std::move(opening);
  }

  asio::awaitable<void> buffered_write(std::string_view bytes) {
    // Draining first keeps the bytes in order, also ahead of a large piece that bypasses the
    // buffer. With 8000 bytes held, 300 more would make 8300, so the 8000 are written out and the
    // 300 start a new buffer.
    if (buffer_.size() + bytes.size() > kExportBuffer) co_await drain();
    if (bytes.size() < kExportBuffer) {
      buffer_.append(bytes);
      co_return;
    }
    auto writing = out_.write(bytes);
    co_await std::move(writing);
  }

  asio::awaitable<void> drain_and_commit() {
    // The commit has to come after the last buffered bytes are written, or they would be missing
    // from the file.
    co_await drain();
    auto committing = out_.commit();
    co_await std::move(committing);
  }

  asio::awaitable<void> drain() {
    if (buffer_.empty()) co_return;
    auto writing = out_.write(buffer_);
    co_await std::move(writing);
    // Cleared only after the write, which reads from this buffer while it runs.
    buffer_.clear();
  }

  core::async::OutputFile out_;
  std::string buffer_;
};

LogExportWriter::LogExportWriter(std::optional<ipc::FilterState> filter, bool as_json)
    : filter_(std::move(filter)), as_json_(as_json) {}
LogExportWriter::LogExportWriter(LogExportWriter&&) noexcept = default;
LogExportWriter& LogExportWriter::operator=(LogExportWriter&&) noexcept = default;
LogExportWriter::~LogExportWriter() = default;

asio::awaitable<LogExportWriter> LogExportWriter::open(std::filesystem::path target, std::string format,
                                                       std::string subject_key, std::string subject,
                                                       std::optional<ipc::FilterState> filter) {
  // Every format other than "json" gives plain text.
  LogExportWriter writer(std::move(filter), format == "json");
  try {
    // Built before the file is opened, so an invalid pattern fails the export without touching the
    // target.
    writer.pattern_ = build_filter_regex(writer.filter_);
  } catch (const InvalidLogPattern& e) {
    throw ExportLogsFailure(e.what());
  }
  writer.lowered_ = lower_case_keyword(writer.filter_);
  auto opening = File::open(std::move(target));
  writer.file_ = co_await std::move(opening);
  if (!writer.as_json_) co_return std::move(writer);
  nlohmann::ordered_json header;
  header[subject_key] = subject;
  header["exported_at"] = core::k8s::format_timestamp(core::k8s::now_utc());
  // Only the keyword is recorded, or null when there is no filter.
  header["filter"] = writer.filter_ ? nlohmann::ordered_json(writer.filter_->keyword) : nlohmann::ordered_json();
  std::string text = json::compact_text(header);
  text.pop_back();  // the closing brace: the entries follow
  text += ",\"entries\":[";
  auto writing = writer.file_->write(text);
  co_await std::move(writing);
  co_return std::move(writer);
}

asio::awaitable<void> LogExportWriter::add(std::string timestamp, std::string stream, std::string message) {
  if (!log_line_matches_filter(timestamp, stream, message, filter_, pattern_.get(), &lowered_)) co_return;
  std::string text;
  if (as_json_) {
    // The comma goes before each entry except the first one written. Lines the filter drops have
    // returned above and leave first_ alone, so a dropped opening line causes no stray comma.
    if (!first_) text = ",";
    first_ = false;
    text += serialize_log_entry(LogExportEntry{std::move(timestamp), std::move(stream), std::move(message)});
  } else {
    text.reserve(timestamp.size() + stream.size() + message.size() + 6);
    text.append(timestamp).append(" [").append(stream).append("] ").append(message).append("\n");
  }
  auto writing = file_->write(text);
  co_await std::move(writing);
}

asio::awaitable<void> LogExportWriter::finish() {
  if (as_json_) {
    // Closes the array and the object left open by open(); with no entries the file ends in
    // "entries":[]}.
    const std::string trailer = "]}";
    auto writing = file_->write(trailer);
    co_await std::move(writing);
  }
  auto committing = file_->commit();
  co_await std::move(committing);
}

}  // namespace tidewharf::gui::commands
