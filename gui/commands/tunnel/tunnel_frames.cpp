#include "gui/commands/tunnel/tunnel_frames.hpp"

#include <variant>

namespace tidewharf::gui::commands::tunnel_commands {

namespace {

// The stage of each install step, in the order of the progress variant.
constexpr const char* kCloudflaredStages[] = {"resolving", "downloading", "verifying", "extracting", "complete"};

TunnelEvent active_event(const ipc::TunnelActive& active) {
  const ipc::TunnelInfo& t = active.tunnel;
  return TunnelEvent::active({t.host_ip, t.host_port, t.container_port, t.url});
}

// The ports an event is about.
ipc::TunnelEventPort event_port(const TunnelEvent& event) {
  return std::visit([](const auto& e) { return ipc::TunnelEventPort{e.host_ip, e.host_port, e.container_port}; },
                    event.value);
}

}  // namespace

CloudflaredDownloadProgress to_download_progress(const ipc::TunnelInstallProgress& step) {
  CloudflaredDownloadProgress out{kCloudflaredStages[step.value.index()], 0, std::nullopt};
  if (const auto* downloading = std::get_if<ipc::TunnelDownloading>(&step.value)) {
    out.bytes_downloaded = downloading->bytes;
    out.total_bytes = downloading->total;
  }
  return out;
}

std::optional<TunnelEvent> to_tunnel_event(const ipc::TunnelCreateProgress& step) {
  switch (step.value.index()) {
    case 2: {
      const auto& s = std::get<2>(step.value);
      return TunnelEvent::starting({s.host_ip, s.host_port, s.container_port});
    }
    case 3: return active_event(std::get<3>(step.value));
    case 4: return active_event(std::get<4>(step.value));
    default: return std::nullopt;  // resolving, installing, completed
  }
}

TunnelSummary tunnel_summary(const ipc::TunnelInfo& info) {
  return {info.container_id, info.container_port, info.host_ip, info.host_port, info.url};
}

DownloadEvent download_event(InstallEvent event) {
  using Kind = core::streaming::StreamEventKind;
  switch (event.kind()) {
    case Kind::Heartbeat: return DownloadEvent::heartbeat();
    case Kind::Dropped: return DownloadEvent::dropped(event.dropped_count());
    case Kind::End: return DownloadEvent::end();
    case Kind::Error: return DownloadEvent::error(std::move(event.error()));
    case Kind::Data: break;
  }
  return DownloadEvent::data(to_download_progress(event.item()));
}

std::deque<TunnelEventFrame> TunnelEventFilter::take(CreateEvent event) {
  using Kind = core::streaming::StreamEventKind;
  std::deque<TunnelEventFrame> out;
  switch (event.kind()) {
    case Kind::Heartbeat: out.push_back(TunnelEventFrame::heartbeat()); break;
    case Kind::Dropped: out.push_back(TunnelEventFrame::dropped(event.dropped_count())); break;
    case Kind::End: out.push_back(TunnelEventFrame::end()); break;
    case Kind::Error:
      if (last_) {
        TunnelEvent failed = TunnelEvent::error(
            {last_->host_ip, last_->host_port, last_->container_port, std::string(event.error().what())});
        out.push_back(TunnelEventFrame::data(std::move(failed)));
        last_.reset();
      }
      out.push_back(TunnelEventFrame::error(std::move(event.error())));
      break;
    case Kind::Data:
      if (std::optional<TunnelEvent> shown = to_tunnel_event(event.item())) {
        last_ = event_port(*shown);
        out.push_back(TunnelEventFrame::data(std::move(*shown)));
      }
      break;
  }
  return out;
}

}  // namespace tidewharf::gui::commands::tunnel_commands
