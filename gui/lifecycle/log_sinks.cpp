#include "gui/lifecycle/log_sinks.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "gui/lifecycle/log_format.hpp"
#include "platform/log_sinks.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::lifecycle {

namespace {

// trace 1 … error 5, as the front-end's own log command numbers them.
int record_level_number(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return 1;
    case spdlog::level::debug: return 2;
    case spdlog::level::info: return 3;
    case spdlog::level::warn: return 4;
    default: return 5;
  }
}

thread_local bool emitting_record = false;

// A sink of its own rather than spdlog's base sink: the record is formatted
// under the sink's lock but handed on outside it, so an emit path that logs
// meets the re-entry check instead of a lock it already holds.
class WebviewSink final : public spdlog::sinks::sink {
 public:
  explicit WebviewSink(std::shared_ptr<WebviewLogTarget> target)
      : target_(std::move(target)), formatter_(gui_log_formatter()) {}
  void log(const spdlog::details::log_msg& msg) override {
    if (emitting_record) return;
    spdlog::memory_buf_t out;
    {
      std::lock_guard lock(mutex_);
      formatter_->format(msg, out);
    }
    std::string_view line(out.data(), out.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    target_->forward(msg.level, line);
  }
  void flush() override {}
  void set_pattern(const std::string& pattern) override {
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
  }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
  }

 private:
  std::shared_ptr<WebviewLogTarget> target_;
  std::mutex mutex_;
  std::unique_ptr<spdlog::formatter> formatter_;
};

// The log file, handed to the system after every record: a crash, or a
// kill, keeps every line written before it.
class LineFlushedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LineFlushedFileSink(const std::string& path, std::size_t max_size, std::size_t max_files)
      : file_(path, max_size, max_files) {}

 protected:
  // Under this sink's lock: the file sink inside needs none of its own.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    file_.log(msg);
    file_.flush();
  }
  void flush_() override { file_.flush(); }
  void set_pattern_(const std::string& pattern) override { file_.set_pattern(pattern); }
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
    file_.set_formatter(std::move(formatter));
  }

 private:
  spdlog::sinks::rotating_file_sink_st file_;
};

}  // namespace

void WebviewLogTarget::attach(Emit emit) {
  std::lock_guard lock(mutex_);
  emit_ = emit ? std::make_shared<const Emit>(std::move(emit)) : nullptr;
}

void WebviewLogTarget::forward(spdlog::level::level_enum level, std::string_view line) {
  if (emitting_record) return;
  std::shared_ptr<const Emit> emit;
  {
    std::lock_guard lock(mutex_);
    emit = emit_;
  }
  if (!emit) return;
  emitting_record = true;
  struct Reset {
    ~Reset() { emitting_record = false; }
  } reset;
  (*emit)(kLogRecordEvent, log_record_payload(level, line));
}

std::string log_record_payload(spdlog::level::level_enum level, std::string_view line) {
  return nlohmann::json{{"level", record_level_number(level)}, {"message", std::string(line)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

spdlog::sink_ptr gui_colour_sink(std::FILE* out, bool always) {
  auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
      out, always ? spdlog::color_mode::always : spdlog::color_mode::automatic);
  sink->set_color(spdlog::level::err, "\033[31m");
  sink->set_color(spdlog::level::critical, "\033[31m");
  sink->set_color(spdlog::level::warn, "\033[33m");
  sink->set_color(spdlog::level::info, "\033[92m");
  sink->set_color(spdlog::level::debug, "\033[37m");
  sink->set_color(spdlog::level::trace, "\033[36m");
  sink->set_formatter(gui_log_formatter());
  return sink;
}

spdlog::sink_ptr gui_webview_sink(std::shared_ptr<WebviewLogTarget> target) {
  return std::make_shared<WebviewSink>(std::move(target));
}

std::shared_ptr<WebviewLogTarget> init_gui_logging(const std::filesystem::path& log_file) {
  auto target = std::make_shared<WebviewLogTarget>();
  std::filesystem::create_directories(log_file.parent_path());
  // No older files: past the cap the one file starts again empty.
  auto file = std::make_shared<LineFlushedFileSink>(log_file.string(), platform::kLogFileMaxBytes, 0);
  file->set_formatter(gui_log_formatter());
  platform::set_log_sinks({gui_colour_sink(stdout, false), std::move(file), gui_webview_sink(target)});
  spdlog::set_level(spdlog::level::info);
  return target;
}

}  // namespace tidewharf::gui::lifecycle
