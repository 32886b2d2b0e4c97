#pragma once

// What the start-up and end tests share: an asynchronous runtime on a thread
// of its own (the set-up blocks the test's thread while its steps run there)
// and the log lines of some targets while a test looks.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "platform/logging.hpp"
#include "testing/runtime_thread.hpp"

namespace tidewharf::gui::lifecycle::test_support {

using RuntimeThread = ::tidewharf::testing::RuntimeThread;

// The records of the targets while it lives, as "level|target|message".
class CapturedLog {
 public:
  explicit CapturedLog(std::vector<std::string> targets)
      : targets_(std::move(targets)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512)) {
    sink_->set_pattern("%l|%n|%v");
    for (const auto& t : targets_) platform::module_logger(t)->sinks().push_back(sink_);
  }
  ~CapturedLog() {
    for (const auto& t : targets_) std::erase(platform::module_logger(t)->sinks(), sink_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::vector<std::string> lines() const {
    std::vector<std::string> out = sink_->last_formatted();
    for (auto& line : out) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return out;
  }

 private:
  std::vector<std::string> targets_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tidewharf::gui::lifecycle::test_support
