#pragma once

// The vulnerability scanner from the desktop program, in process: its
// status, install, update, removal and folder, and the scan of an image.
// Install, update and scan hand their frames to a forwarding task on the
// call's channel and answer null at once: install and update under
// ("trivy-install", "trivy"), a scan under ("trivy-scan", the image).

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "core/trivy/scan_stream.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/image/trivy_records.hpp"
#include "gui/commands/image/trivy_report.hpp"

namespace tidewharf::gui::commands::trivy_commands {

boost::asio::awaitable<std::string> get_trivy_status(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> install_trivy(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> update_trivy(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> remove_trivy(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> open_trivy_dir(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> scan_image(const CommandContext& ctx, Invocation& inv);

using ScanStreamEvent = core::streaming::StreamEvent<ScanEvent, core::error::CoreApiError>;

// A scan as the front-end reads it: "Scanning" first, the scan started on
// the next read, then each core frame mapped to one event (a progress line,
// the summarised report, or an error "code: message"). An image the scanner
// would read as an option ends after "Scanning" with the refusal, before
// any slot is taken.
class ScanEventStream {
 public:
  ScanEventStream(core::trivy::TrivyScanSlotRef slot, core::trivy::TrivyScanRequest request)
      : slot_(std::move(slot)), request_(std::move(request)) {}

  boost::asio::awaitable<std::optional<ScanStreamEvent>> next();

 private:
  core::trivy::TrivyScanSlotRef slot_;
  core::trivy::TrivyScanRequest request_;
  bool announced_ = false;
  bool over_ = false;
  // Reads the report as the scan runs; the result frame only says it is done.
  std::shared_ptr<ScanReportReader> report_;
  std::optional<core::trivy::TrivyScanStream> scan_;
};

}  // namespace tidewharf::gui::commands::trivy_commands
