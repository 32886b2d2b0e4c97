/*
 * Turns each event of a WSL set-up run into the same event carrying text. The stream awaits one
 * source event at a time and hands it to the converter, which formats only data payloads and
 * rebuilds the other kinds unchanged. An exhausted source ends this stream too, with no event of
 * its own.
 */
#include "gui/streaming/wsl_setup_frames.hpp"

#include <variant>

#include "json/debug_text.hpp"
#include "json/describe.hpp"

namespace tidewharf::gui::streaming {

namespace {

struct WslSetupTextOf {
  // Several progress steps share the empty type std::monostate, so the type alone can't tell them
  // apart. The variant's index does: an empty alternative at index 1 reads "ImportingDistro".
  std::size_t index;
  std::string operator()(const std::monostate&) const {
    switch (index) {
      case 0: return "Detecting";
      case 1: return "ImportingDistro";
      default: return "StartingDaemon";
    }
  }
  std::string operator()(const ipc::WslInstallingPackages& p) const {
    return "InstallingPackages { phase: " + json::debug_text(p.phase) + ", line: " + json::quoted_text(p.line) + " }";
  }
  std::string operator()(const ipc::WslSetupCompleted& c) const {
    return "Completed { status: " + json::debug_text(c.status) + " }";
  }
};

}  // namespace

std::string wsl_setup_progress_text(const ipc::WslSetupProgress& progress) {
  return std::visit(WslSetupTextOf{progress.value.index()}, progress.value);
}

WslSetupTextEvent wsl_setup_text_event(WslSetupRunEvent event) {
  using Kind = core::streaming::StreamEventKind;
  switch (event.kind()) {
    case Kind::Data: return WslSetupTextEvent::data(wsl_setup_progress_text(event.item()));
    case Kind::Heartbeat: return WslSetupTextEvent::heartbeat();
    case Kind::Dropped: return WslSetupTextEvent::dropped(event.dropped_count());
    case Kind::End: return WslSetupTextEvent::end();
    case Kind::Error: break;
  }
  // Reached only for errors; the event was taken by value, so its error can be moved out.
  return WslSetupTextEvent::error(std::move(event.error()));
}

boost::asio::awaitable<std::optional<WslSetupTextEvent>> WslSetupTextStream::next() {
  std::optional<WslSetupRunEvent> event = co_await events_.next();
  if (!event) co_return std::nullopt;
  co_return wsl_setup_text_event(std::move(*event));
}

}  // namespace tidewharf::gui::streaming
