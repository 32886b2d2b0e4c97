#pragma once

// A scan started as a stream of frames: the scan task runs detached and
// takes the program's one scan slot for as long as the scanner runs; the
// caller reads the frames, and dropping them stops the scan.

#include <cstddef>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "core/trivy/scan.hpp"
#include "core/trivy/scan_slot.hpp"

namespace tidewharf::core::trivy {

inline constexpr const char* kTrivyScanBusyCode = "trivy_scan_in_progress";
inline constexpr const char* kTrivyScanBusyMessage = "another trivy scan is already running";

using TrivyScanEvents = streaming::StreamEvents<ipc::TrivyScanFrame, error::CoreApiError>;

// A started scan's frames. Dropping it stops the scan: the runner is told
// its reader is gone and the scan's token is cancelled.
class TrivyScanStream {
 public:
  TrivyScanStream(streaming::CancelSender stop, TrivyScanEvents events, async::CancelToken token);

  auto next() { return inner_->events.next(); }
  auto next_ready(std::size_t max) { return inner_->events.next_ready(max); }

 private:
  struct Inner {
    streaming::CancelSender stop;
    TrivyScanEvents events;
    async::CancelToken token;
    ~Inner();
  };
  std::unique_ptr<Inner> inner_;
};

// Runs the scan of a task the slot already holds (by `token`, counted in
// its tasks), then frees the slot and uncounts the task, also when the run
// throws, which is then thrown again.
boost::asio::awaitable<void> run_trivy_scan_holding_slot(TrivyScanSlotRef slot, TrivyScanRequest request,
                                                         TrivyFrameSender& frames, async::CancelToken token);

// The scan task: takes the slot (one check-and-store step) and runs the
// scan; a held slot gives one "trivy_scan_in_progress" error frame and
// leaves the other scan alone. Finishes `frames` unless the run throws.
boost::asio::awaitable<void> run_trivy_scan_in_slot(TrivyScanRequest request, TrivyScanSlotRef slot,
                                                    async::CancelToken token, TrivyFrameSender frames);

// Starts the scan task (detached) and returns its frames at once, through a
// 64-frame channel and the standard runner.
TrivyScanStream trivy_scan_stream(const boost::asio::any_io_executor& executor, TrivyScanSlotRef slot,
                                  TrivyScanRequest request);

}  // namespace tidewharf::core::trivy
