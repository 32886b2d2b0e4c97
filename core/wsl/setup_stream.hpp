#pragma once

// The set-up as a stream of frames: the producer run by the streaming runner
// (256 frames at most waiting, heartbeats, cancellation), for every program
// that serves the set-up.

#include <boost/asio/any_io_executor.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "core/wsl/runtime.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::wsl {

using WslSetupEvents = streaming::StreamEvents<ipc::WslSetupProgress, error::CoreApiError>;

// Starts the run at once; the producer takes each step when the runner asks
// for the next item, and `cancel` stops it between steps.
WslSetupEvents run_wsl_setup_stream(const boost::asio::any_io_executor& executor, WslRuntime runtime,
                                    streaming::CancelReceiver cancel);

}  // namespace tidewharf::core::wsl
