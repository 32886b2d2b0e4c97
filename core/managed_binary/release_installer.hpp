#pragma once

// The installer that tool modules reach through ManagedBinaryInstaller: it
// runs the release-feed install with its own feed client and turns the
// run's frames into the caller's steps.

#include <functional>
#include <memory>
#include <variant>

#include "core/error/core_api_error.hpp"
#include "core/managed_binary/installer.hpp"
#include "ipc_types/trivy.hpp"

namespace tidewharf::core::managed_binary {

// A run's frame as a tool module sees it: a step, the installed tool, or
// the failure as Other "<code>: <message>".
using MappedInstallFrame = std::variant<InstallStep, InstalledBinary, error::CoreApiError>;
MappedInstallFrame map_install_frame(const ipc::TrivyInstallProgress& frame);

class ReleaseInstaller : public ManagedBinaryInstaller {
 public:
  // `client` is asked for anew on each install.
  explicit ReleaseInstaller(std::function<std::shared_ptr<const ReleaseFeedClient>()> client)
      : client_(std::move(client)) {}
  boost::asio::awaitable<InstalledBinary> install(ManagedBinarySpec spec,
                                                  std::function<void(const InstallStep&)> progress) override;

 private:
  std::function<std::shared_ptr<const ReleaseFeedClient>()> client_;
};

}  // namespace tidewharf::core::managed_binary
