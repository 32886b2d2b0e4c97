/*
 * Finds the port of a running engine from the runtime's snapshot, the state file and the "wsl -l
 * -v" listing. The first two only propose a candidate; the listing decides whether it is handed
 * out, so a stopped distro gives Stopped even when a port is known.
 */
#include "core/wsl/endpoint.hpp"

#include <optional>

#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/rows.hpp"
#include "core/wsl/state_file.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;

namespace {
WslEndpointLookup failed(std::string text) { return {WslEndpointLookup::Kind::Failed, 0, std::move(text)}; }
}  // namespace

asio::awaitable<WslEndpointLookup> lookup_wsl2_endpoint(const WslRuntime& runtime) {
  const auto snapshot = co_await wsl_daemon_snapshot(runtime);
  if (snapshot.state == WslDaemonState::Starting) co_return failed("WSL2 engine is starting");
  std::optional<std::uint16_t> candidate = snapshot.port;
  WslCommandOutput listing;
  try {
    // The file is read even when the snapshot has a port, so a corrupt file fails the lookup
    // either way.
    const auto file = read_wsl_state_file(runtime.config().data_dir);
    // The runtime's port wins: with 51234 in the snapshot and 40001 in the file, the candidate
    // stays 51234.
    if (!candidate && file && file->state == "running") candidate = file->port;
    auto run = run_wsl_command(runtime, "wsl", {"-l", "-v"}, std::chrono::seconds(3));
    listing = co_await std::move(run);
  } catch (const error::CoreApiError& e) {
    co_return failed(e.what());
  }
  if (!listing.success) co_return failed("wsl -l -v failed: " + listing.stderr_text);
  switch (parse_wsl_distro_state(listing.stdout_text, kWslDistro)) {
    case WslListState::Running:
      if (candidate) co_return WslEndpointLookup{WslEndpointLookup::Kind::Port, *candidate, {}};
      co_return failed("WSL2 distro is running but no forwarded dockerd port is known");
    case WslListState::Stopped: co_return WslEndpointLookup{WslEndpointLookup::Kind::Stopped, 0, {}};
    case WslListState::Undetermined: co_return failed("WSL2 distro state could not be determined from wsl -l -v");
    case WslListState::NotListed: break;
  }
  co_return failed("WSL2 distro is not installed");
}

}  // namespace tidewharf::core::wsl
