// The starters of the scanner's streams: install and update, and the scan,
// for which the scanner must be at its managed place, the image must not
// read as an option, and the daemon's one scan slot must be free.

#include <filesystem>

#include "core/error/core_api_error.hpp"
#include "core/managed_binary/manager.hpp"
#include "core/rpc/dispatch.hpp"
#include "core/trivy/binary.hpp"
#include "core/trivy/scan_slot.hpp"
#include "daemon/stream_start.hpp"
#include "daemon/trivy_scan.hpp"

namespace tidewharf::daemon {

core::rpc::HttpResponse start_trivy_install(StreamStart& start, ipc::TrivyInstallParams params) {
  auto spec = core::trivy::trivy_binary_spec(daemon_managed_binary_context(start.daemon));
  return start.respond(core::managed_binary::start_managed_binary_install(
      start.executor, std::move(spec), std::move(params.version), false, std::move(start.stop.receiver)));
}

// An update reinstalls the latest release over the installed one.
core::rpc::HttpResponse start_trivy_update(StreamStart& start) {
  auto spec = core::trivy::trivy_binary_spec(daemon_managed_binary_context(start.daemon));
  return start.respond(core::managed_binary::start_managed_binary_install(
      start.executor, std::move(spec), std::nullopt, true, std::move(start.stop.receiver)));
}

boost::asio::awaitable<core::rpc::HttpResponse> start_trivy_scan(StreamStart& start, ipc::TrivyScanParams params) {
  if (auto refused = core::trivy::refuse_trivy_scan_image(params.image)) {
    throw core::rpc::rpc_error_from_engine_error(*refused);
  }
  // Only the managed place counts here, whatever the scan itself runs.
  std::error_code ec;
  const auto managed =
      core::trivy::trivy_install_dir(start.daemon.data_dir()) / std::string(core::trivy::kTrivyName);
  if (!std::filesystem::exists(managed, ec)) {
    throw core::rpc::RpcDispatchError::semantic(412, "trivy_not_installed", "trivy is not installed");
  }
  std::optional<ScanReservation> reservation;
  try {
    reservation.emplace(co_await try_reserve_trivy_scan(start.daemon.shared().trivy_scan_slot));
  } catch (const TrivyScanBusy& busy) {
    throw trivy_error_to_api_error(busy);
  }
  auto stream = start_trivy_scan_stream(
      start.executor, std::move(*reservation),
      {start.daemon.data_dir(), std::move(params.image), std::move(params.db_repository)});
  co_return start.respond(std::move(stream));
}

}  // namespace tidewharf::daemon
