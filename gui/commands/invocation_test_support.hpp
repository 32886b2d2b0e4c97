#pragma once

// A front-end call for the tests: an invocation whose answers and channels
// are recorded for the test to read after the call has moved into its task.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/commands/invocation.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::commands::test_support {

// What one call was answered with; shared with the test after the
// invocation has moved into its wrapper.
struct RecordedAnswer {
  std::mutex mutex;
  std::vector<std::string> resolved, rejected;
  std::vector<std::shared_ptr<testing::RecordingChannel>> channels;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return resolved.size() + rejected.size();
  }
};

// Handles are texts "channel:<anything>"; any other value is refused.
class RecordingInvocationShell : public InvocationShell {
 public:
  explicit RecordingInvocationShell(std::shared_ptr<RecordedAnswer> answer) : answer_(std::move(answer)) {}
  void resolve(std::string json_text) override {
    std::lock_guard lock(answer_->mutex);
    answer_->resolved.push_back(std::move(json_text));
  }
  void reject(std::string json_error) override {
    std::lock_guard lock(answer_->mutex);
    answer_->rejected.push_back(std::move(json_error));
  }
  std::shared_ptr<shell::FrontendChannel> open_channel(const nlohmann::json& handle) override {
    if (!handle.is_string() || handle.get<std::string>().rfind("channel:", 0) != 0) {
      throw std::invalid_argument("not a channel handle");
    }
    auto channel = std::make_shared<testing::RecordingChannel>();
    std::lock_guard lock(answer_->mutex);
    answer_->channels.push_back(channel);
    return channel;
  }

 private:
  std::shared_ptr<RecordedAnswer> answer_;
};

struct Call {
  std::shared_ptr<RecordedAnswer> answer = std::make_shared<RecordedAnswer>();
  Invocation invocation;
  Call(std::string name, nlohmann::json args, std::string window = "main")
      : invocation(std::move(name), std::move(args), std::move(window),
                   std::make_unique<RecordingInvocationShell>(answer)) {}
};

}  // namespace tidewharf::gui::commands::test_support
