#pragma once

// The desktop program's three log targets: standard output with the level
// in its colour (error red, warn yellow, info bright green, debug white,
// trace cyan), the log file (one file, replaced once it has grown past
// 1,000,000 bytes; no older copies; each record reaches the file as it is
// written, so a crash keeps the lines before it), and the pages, which get
// each record as the event "log://record" with the payload {"level": 1-5
// (trace, debug, info, warn, error), "message": the formatted line}.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/sinks/sink.h>

namespace tidewharf::gui::lifecycle {

inline constexpr const char* kLogRecordEvent = "log://record";

// Where the pages' records go once the shell exists; records before that,
// and after detach, reach no page.
class WebviewLogTarget {
 public:
  using Emit = std::function<void(std::string_view event, std::string_view json_payload)>;
  void attach(Emit emit);
  void detach() { attach(nullptr); }
  // One record; a record written while this thread is already emitting one
  // (the emit path logging) is dropped instead of looping.
  void forward(spdlog::level::level_enum level, std::string_view line);

 private:
  std::mutex mutex_;
  std::shared_ptr<const Emit> emit_;
};

// The event payload of one record.
std::string log_record_payload(spdlog::level::level_enum level, std::string_view line);

// The colour sink writing to `out` (stdout in the program); `always` colours
// even when `out` is no terminal.
spdlog::sink_ptr gui_colour_sink(std::FILE* out, bool always);
spdlog::sink_ptr gui_webview_sink(std::shared_ptr<WebviewLogTarget> target);

// Installs the three targets, each with the program's line format, at level
// Info; the web view target starts detached.
std::shared_ptr<WebviewLogTarget> init_gui_logging(const std::filesystem::path& log_file);

}  // namespace tidewharf::gui::lifecycle
