/*
 * Drives one install for a caller that wants plain steps and a result. `install` starts the run,
 * reads its event stream, and passes each data frame through `map_install_frame`: steps go to the
 * callback, the installed tool is held back, and a failure is thrown. The result is returned only
 * once the stream has ended.
 */
#include "core/managed_binary/release_installer.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/managed_binary/manager.hpp"

namespace tidewharf::core::managed_binary {
namespace {

namespace asio = boost::asio;

struct InstallFrameMapper {
  MappedInstallFrame operator()(const ipc::TrivyDownloading& d) const { return InstallStep{"downloading", d.bytes, d.total}; }
  MappedInstallFrame operator()(const ipc::TrivyInstalled& done) const {
    return InstalledBinary{done.binary_path, done.version};
  }
  MappedInstallFrame operator()(const ipc::TrivyFailure& failure) const {
    return error::CoreApiError::other(failure.code + ": " + failure.message);
  }
};

}  // namespace

// Chooses by the frame's position in the variant, so these numbers must follow the order of the
// alternatives in ipc::TrivyInstallProgress. Several frames share one step: 0 and 1 both give
// "resolving".
MappedInstallFrame map_install_frame(const ipc::TrivyInstallProgress& frame) {
  switch (frame.value.index()) {
    case 0:
    case 1: return InstallStep{"resolving"};
    case 3: return InstallStep{"verifying"};
    case 4:
    case 5: return InstallStep{"extracting"};
    case 2: return InstallFrameMapper{}(std::get<2>(frame.value));
    case 6: return InstallFrameMapper{}(std::get<6>(frame.value));
    // std::get throws std::bad_variant_access for any index other than 7.
    default: return InstallFrameMapper{}(std::get<7>(frame.value));
  }
}

asio::awaitable<InstalledBinary> ReleaseInstaller::install(ManagedBinarySpec spec,
                                                           std::function<void(const InstallStep&)> progress) {
  auto executor = co_await asio::this_coro::executor;
  spec.http_client = client_();
  // Hosts named by the spec win over the client's. This has to run before `spec` is moved into the
  // call below.
  if (spec.allowed_hosts.empty()) spec.allowed_hosts = spec.http_client->allowed_hosts;
  // Firing it on the way out (or dropping it) ends the run's tasks.
  auto signal = streaming::make_cancel_signal(executor);
  auto events = start_managed_binary_install(executor, std::move(spec), std::nullopt, false, std::move(signal.receiver));
  std::optional<InstalledBinary> installed;
  while (auto event = co_await events.next()) {
    if (event->kind() == streaming::StreamEventKind::Error) throw event->error();
    if (event->kind() == streaming::StreamEventKind::End) break;
    if (event->kind() != streaming::StreamEventKind::Data) continue;
    auto mapped = map_install_frame(event->item());
    if (auto* step = std::get_if<InstallStep>(&mapped)) progress(*step);
    // Kept rather than returned, so a failure or stream error that follows still throws.
    if (auto* done = std::get_if<InstalledBinary>(&mapped)) installed = std::move(*done);
    if (auto* failure = std::get_if<error::CoreApiError>(&mapped)) throw *failure;
  }
  if (!installed) throw error::CoreApiError::other("install stream closed");
  co_return std::move(*installed);
}

}  // namespace tidewharf::core::managed_binary
