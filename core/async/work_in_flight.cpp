#include "core/async/work_in_flight.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tidewharf::core::async {
namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable none_left;
  std::size_t value = 0;
};

// Never destroyed: work still running as the process ends counts itself
// out here while the process goes.
Count& count() {
  static auto* const shared = new Count;
  return *shared;
}

}  // namespace

WorkInFlight::WorkInFlight() {
  Count& c = count();
  std::lock_guard lock(c.mutex);
  ++c.value;
}

WorkInFlight::WorkInFlight(WorkInFlight&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}

WorkInFlight::~WorkInFlight() {
  if (!counted_) return;
  Count& c = count();
  std::lock_guard lock(c.mutex);
  if (--c.value == 0) c.none_left.notify_all();
}

std::size_t work_in_flight() {
  Count& c = count();
  std::lock_guard lock(c.mutex);
  return c.value;
}

bool wait_for_no_work_in_flight(std::chrono::steady_clock::time_point deadline) {
  Count& c = count();
  std::unique_lock lock(c.mutex);
  return c.none_left.wait_until(lock, deadline, [&c] { return c.value == 0; });
}

}  // namespace tidewharf::core::async
