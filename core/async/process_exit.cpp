/*
 * Returns if the work in flight ends in time, otherwise ends the process.
 */
#include "core/async/process_exit.hpp"

#include <unistd.h>

#include <algorithm>

#include "core/async/work_in_flight.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::async {

void exit_unless_work_ends(int code, std::chrono::steady_clock::time_point deadline) {
  // A deadline already past still leaves the floor's time to wait.
  const auto floor = std::chrono::steady_clock::now() + kExitSettleFloor;
  if (wait_for_no_work_in_flight(std::max(deadline, floor))) return;
  platform::module_logger("core.async")
      ->warn("{} blocking steps still running at exit; the process ends without waiting for them", work_in_flight());
  // _exit skips atexit handlers and static destructors, so the logs are flushed first.
  platform::flush_logs();
  ::_exit(code);
}

}  // namespace tidewharf::core::async
