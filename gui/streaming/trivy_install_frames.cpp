/*
 * Converts install events into the download events written to the channel. Data is told apart by
 * its variant alternative: a failure becomes a terminal error and any other step a progress
 * record, while the remaining kinds are rebuilt as they were.
 */
#include "gui/streaming/trivy_install_frames.hpp"

#include <string>
#include <variant>

namespace tidewharf::gui::streaming {

namespace {

using core::error::CoreApiError;

// The stage of each install step, in the order of the progress variant.
constexpr const char* kInstallStages[] = {"resolving", "checksums", "downloading", "verifying",
                                          "extracting", "installing", "complete"};

}  // namespace

CoreApiError trivy_failure_error(const ipc::TrivyFailure& failure) {
  return CoreApiError::other(failure.code + ": " + failure.message);
}

TrivyDownloadEvent trivy_download_event(TrivyInstallEvent event) {
  using Kind = core::streaming::StreamEventKind;
  switch (event.kind()) {
    case Kind::Heartbeat: return TrivyDownloadEvent::heartbeat();
    case Kind::Dropped: return TrivyDownloadEvent::dropped(event.dropped_count());
    case Kind::End: return TrivyDownloadEvent::end();
    case Kind::Error: return TrivyDownloadEvent::error(std::move(event.error()));
    case Kind::Data: break;
  }
  auto& value = event.item().value;
  if (const auto* failure = std::get_if<ipc::TrivyFailure>(&value)) {
    return TrivyDownloadEvent::error(trivy_failure_error(*failure));
  }
  // The failure has to be returned before this line: it is alternative 7, and the stage table has
  // entries 0 to 6 only. Bytes and total stay 0 and unknown except for the downloading step.
  ipc::TrivyDownloadProgress progress{kInstallStages[value.index()], 0, std::nullopt};
  if (const auto* downloading = std::get_if<ipc::TrivyDownloading>(&value)) {
    progress.bytes_downloaded = downloading->bytes;
    progress.total_bytes = downloading->total;
  }
  return TrivyDownloadEvent::data(std::move(progress));
}

}  // namespace tidewharf::gui::streaming
