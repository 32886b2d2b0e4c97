#pragma once

// The running pulls by task id, so a pull can be cancelled by the id its
// starter chose. Every way out (completed, cancelled, replaced) removes the
// entry and ends that pull's run through its cancel sender.

#include <map>
#include <mutex>
#include <string>

#include "core/streaming/cancel_signal.hpp"

namespace tidewharf::core::image {

class PullTaskRegistry {
 public:
  // An earlier pull under the same id is cancelled.
  void register_task(const std::string& task_id, streaming::CancelSender sender);
  // The consumer stopped reading: the run is cancelled. Unknown ids do nothing.
  void cancel_task(const std::string& task_id);
  // The producer reached its end: the run's sender fires. Unknown ids do nothing.
  void complete_task(const std::string& task_id);
  // Takes the entry out and hands its sender to the caller (an empty sender
  // for an unknown id), so the caller decides when the run is told.
  streaming::CancelSender release_task(const std::string& task_id);
  bool contains(const std::string& task_id);

 private:
  std::mutex mutex_;
  std::map<std::string, streaming::CancelSender> tasks_;
};

}  // namespace tidewharf::core::image
