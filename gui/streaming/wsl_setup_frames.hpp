#pragma once

// The WSL2 engine set-up's stream as the desktop's channel writes it: each
// progress record becomes its diagnostic text (a JSON string on the
// channel), every other event passes as it is, one for one and in order.
//   Detecting  ImportingDistro  StartingDaemon
//   InstallingPackages { phase: InstallingSocat, line: "quoted \"line\"" }
//   Completed { status: WslEngineStatus { wsl_installed: true, ... } }

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "core/streaming/stream_event.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::gui::streaming {

std::string wsl_setup_progress_text(const ipc::WslSetupProgress& progress);

using WslSetupTextEvent = core::streaming::StreamEvent<std::string, core::error::CoreApiError>;
using WslSetupRunEvent = core::streaming::StreamEvent<ipc::WslSetupProgress, core::error::CoreApiError>;

WslSetupTextEvent wsl_setup_text_event(WslSetupRunEvent event);

// `format_wsl_setup_frames` over a running set-up, for the channel stream
// task. Dropping it stops the set-up through `stop`.
class WslSetupTextStream {
 public:
  WslSetupTextStream(core::streaming::StreamEvents<ipc::WslSetupProgress, core::error::CoreApiError> events,
                     core::streaming::CancelSender stop)
      : events_(std::move(events)), stop_(std::move(stop)) {}

  boost::asio::awaitable<std::optional<WslSetupTextEvent>> next();

 private:
  core::streaming::StreamEvents<ipc::WslSetupProgress, core::error::CoreApiError> events_;
  core::streaming::CancelSender stop_;
};

}  // namespace tidewharf::gui::streaming
