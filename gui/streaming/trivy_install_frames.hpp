#pragma once

// The scanner's install and update streams as the desktop's channel writes
// them: each install step becomes the download progress record, a failure
// the stream's error with the failure's code and text, and every other
// event passes as it is, one for one and in order.

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "ipc_types/trivy.hpp"

namespace tidewharf::gui::streaming {

using TrivyInstallEvent = core::streaming::StreamEvent<ipc::TrivyInstallProgress, core::error::CoreApiError>;
using TrivyDownloadEvent = core::streaming::StreamEvent<ipc::TrivyDownloadProgress, core::error::CoreApiError>;

TrivyDownloadEvent trivy_download_event(TrivyInstallEvent event);

// A failure frame of the install or scan streams as the desktop's error:
// Other, "code: message"; its details are not passed on.
core::error::CoreApiError trivy_failure_error(const ipc::TrivyFailure& failure);

// Wraps an install event stream (anything with next() giving an optional
// TrivyInstallEvent) for the channel stream task.
template <class Stream>
class TrivyDownloadStream {
 public:
  explicit TrivyDownloadStream(Stream inner) : inner_(std::move(inner)) {}

  boost::asio::awaitable<std::optional<TrivyDownloadEvent>> next() {
    std::optional<TrivyInstallEvent> event = co_await inner_.next();
    if (!event) co_return std::nullopt;
    co_return trivy_download_event(std::move(*event));
  }

 private:
  Stream inner_;
};

}  // namespace tidewharf::gui::streaming
