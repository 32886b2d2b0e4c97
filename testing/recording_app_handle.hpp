#pragma once

// A stand-in for the desktop program's application shell: fixed folders,
// and a record of every event, exit request and channel message, so tests
// of the display-free logic can see what reached the shell.

#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::testing {

struct RecordedEvent {
  std::optional<std::string> window;  // none: sent to every window
  std::string event;
  std::string payload;
};

class RecordingAppHandle : public gui::shell::AppHandle {
 public:
  RecordingAppHandle(std::optional<std::filesystem::path> data_dir, std::optional<std::filesystem::path> resource_dir)
      : data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {}

  std::filesystem::path app_data_dir() const override {
    if (!data_dir_) throw gui::shell::ShellPathError("unknown path");
    return *data_dir_;
  }
  std::filesystem::path resource_dir() const override {
    if (!resource_dir_) throw gui::shell::ShellPathError("unknown path");
    return *resource_dir_;
  }
  void emit_all(std::string_view event, std::string_view json_payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::nullopt, std::string(event), std::string(json_payload)});
  }
  void emit_to(std::string_view window, std::string_view event, std::string_view json_payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(window), std::string(event), std::string(json_payload)});
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  std::optional<std::filesystem::path> data_dir_;
  std::optional<std::filesystem::path> resource_dir_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<int> exit_codes_;
};

// A front-end channel that keeps every message; `refuse()` makes later sends
// report that nothing was delivered, as a closed page does.
class RecordingChannel : public gui::shell::FrontendChannel {
 public:
  bool send(std::string json_text) override {
    std::lock_guard lock(mutex_);
    if (refusing_) return false;
    messages_.push_back(std::move(json_text));
    changed_.notify_all();
    return true;
  }
  void refuse() {
    std::lock_guard lock(mutex_);
    refusing_ = true;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits until all messages so far satisfy `pred` or the limit passes;
  // whether they did.
  template <class Pred>
  bool wait_until_all(Pred pred, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(messages_); });
  }
  // Waits until a message satisfies `pred` or the limit passes; whether one did.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& m : messages_) {
        if (pred(m)) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool refusing_ = false;
  std::vector<std::string> messages_;
};

using RecordingExitRequest = gui::shell::PlainExitRequest;

}  // namespace tidewharf::testing
