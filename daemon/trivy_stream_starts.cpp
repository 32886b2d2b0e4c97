// The starters of the scanner's install and update streams.

#include "core/managed_binary/manager.hpp"
#include "core/trivy/binary.hpp"
#include "daemon/stream_start.hpp"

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

}  // namespace tidewharf::daemon
