#pragma once

// The running pulls by task id, so a pull can be cancelled by the id its
// starter chose. Every way out (completed, cancelled, replaced) removes the
// entry and ends that pull's run through its cancel sender.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/streaming/cancel_signal.hpp"

namespace tidewharf::core::image {

class PullTaskRegistry {
 public:
  // An earlier pull under the same id is cancelled. The ticket names this
  // registration, so that a pull that ends late takes out only its own.
  std::uint64_t register_task(const std::string& task_id, streaming::CancelSender sender);
  // The consumer stopped reading: the run is cancelled. Unknown ids do nothing.
  void cancel_task(const std::string& task_id);
  // The producer reached its end: the run's sender fires. Unknown ids do nothing.
  void complete_task(const std::string& task_id);
  // Takes the entry out and hands its sender to the caller (an empty sender
  // for an unknown id), so the caller decides when the run is told.
  streaming::CancelSender release_task(const std::string& task_id);
  // The same, only while the entry is still the registration `ticket`
  // names (an empty sender otherwise).
  streaming::CancelSender release_task(const std::string& task_id, std::uint64_t ticket);
  bool contains(const std::string& task_id);

 private:
  streaming::CancelSender release_if(const std::string& task_id, std::optional<std::uint64_t> ticket);
  std::mutex mutex_;
  std::map<std::string, std::pair<std::uint64_t, streaming::CancelSender>> tasks_;
  std::uint64_t next_ticket_ = 0;
};

}  // namespace tidewharf::core::image
