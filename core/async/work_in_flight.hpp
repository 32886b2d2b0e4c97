#pragma once

// Work handed to a thread of another kind (a blocking pool's, a thread of
// its own, the database worker's) that completes on the caller's executor
// is in flight from its hand-over until its completion has been posted
// there. An executor that such work still targets must not go: the
// completion would be posted to it after it was destroyed. The exit
// (process_exit.hpp) therefore waits for none to be left before it lets
// the program's executors go.

#include <chrono>
#include <cstddef>

namespace tidewharf::core::async {

// Counts one piece of work in flight for as long as it lives. Usable from
// any thread.
class WorkInFlight {
 public:
  WorkInFlight();
  ~WorkInFlight();
  // The moved-from object no longer counts.
  WorkInFlight(WorkInFlight&& other) noexcept;
  WorkInFlight& operator=(WorkInFlight&&) = delete;
  WorkInFlight(const WorkInFlight&) = delete;
  WorkInFlight& operator=(const WorkInFlight&) = delete;

 private:
  bool counted_ = true;
};

// How much work is in flight in the process now.
std::size_t work_in_flight();

// Waits until none is in flight or `deadline` passes; whether none is.
bool wait_for_no_work_in_flight(std::chrono::steady_clock::time_point deadline);

}  // namespace tidewharf::core::async
