#pragma once

// What the desktop's tunnel commands send: the install's download
// progress, one event per create step the front-end shows, and the short
// summary of a listed tunnel.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "ipc_types/tunnel.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::gui::commands::tunnel_commands {

using CloudflaredDownloadProgress = ipc::CloudflaredInstallProgress;
using TunnelEvent = ipc::TunnelPortEvent;
using TunnelSummary = ipc::TunnelListEntry;

CloudflaredDownloadProgress to_download_progress(const ipc::TunnelInstallProgress& step);
// None for the steps the front-end does not show.
std::optional<TunnelEvent> to_tunnel_event(const ipc::TunnelCreateProgress& step);
TunnelSummary tunnel_summary(const ipc::TunnelInfo& info);

using InstallEvent = core::streaming::StreamEvent<ipc::TunnelInstallProgress, core::error::CoreApiError>;
using DownloadEvent = core::streaming::StreamEvent<CloudflaredDownloadProgress, core::error::CoreApiError>;
using CreateEvent = core::streaming::StreamEvent<ipc::TunnelCreateProgress, core::error::CoreApiError>;
using TunnelEventFrame = core::streaming::StreamEvent<TunnelEvent, core::error::CoreApiError>;

DownloadEvent download_event(InstallEvent event);

// The create's events as the front-end sees them. It remembers the ports of
// the last event it passed on, so a failure is first told as an "error"
// event for those ports, then as the error itself.
class TunnelEventFilter {
 public:
  // The events to pass on for one of the create's, in order.
  std::deque<TunnelEventFrame> take(CreateEvent event);

 private:
  std::optional<ipc::TunnelEventPort> last_;
};

// Wraps a create's event stream (anything with next() giving an optional
// CreateEvent) for the channel stream task.
template <class Stream>
class TunnelEventStream {
 public:
  explicit TunnelEventStream(Stream inner) : inner_(std::move(inner)) {}

  boost::asio::awaitable<std::optional<TunnelEventFrame>> next() {
    while (pending_.empty()) {
      std::optional<CreateEvent> event = co_await inner_.next();
      if (!event) co_return std::nullopt;
      pending_ = filter_.take(std::move(*event));
    }
    TunnelEventFrame out = std::move(pending_.front());
    pending_.pop_front();
    co_return out;
  }

 private:
  Stream inner_;
  TunnelEventFilter filter_;
  std::deque<TunnelEventFrame> pending_;
};

// The install's event stream with each step as download progress.
template <class Stream>
class DownloadProgressStream {
 public:
  explicit DownloadProgressStream(Stream inner) : inner_(std::move(inner)) {}

  boost::asio::awaitable<std::optional<DownloadEvent>> next() {
    std::optional<InstallEvent> event = co_await inner_.next();
    if (!event) co_return std::nullopt;
    co_return download_event(std::move(*event));
  }

 private:
  Stream inner_;
};

}  // namespace tidewharf::gui::commands::tunnel_commands
