#pragma once

// A program's last step, once its own runtimes have stopped and their
// threads are joined. Work handed to other threads (work_in_flight.hpp) may
// still target one of its executors: a call abandoned at the stop that
// waits on a blocking step, say an export's flush to a disk that hangs.
// Destroying that executor would let the step's completion be posted to it
// once gone, and a step that never ends would hold the exit for good where
// the process's static pools join their threads.

#include <chrono>

namespace tidewharf::core::async {

// However early the deadline, the work in flight is given at least this
// long: the completions of steps that have just ended are on their way.
inline constexpr std::chrono::milliseconds kExitSettleFloor{100};

// Waits until `deadline` (or kExitSettleFloor from now, if later) for the
// work in flight to end, and returns once none is left: the caller then
// lets its executors go, and the static pools' threads, idle, join at once.
// When some is still in flight then, the process ends here with `code`: a
// warning is logged, the logs and the standard streams are flushed, and
// nothing is destroyed, so nothing waits for the step either. (No leak
// check runs then: it would stop every thread first, and a thread held in
// the kernel, in a file system that does not answer, cannot be stopped.)
void exit_unless_work_ends(int code, std::chrono::steady_clock::time_point deadline);

}  // namespace tidewharf::core::async
