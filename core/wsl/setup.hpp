#pragma once

// Bringing the managed engine from nothing to running in one pass: the
// platform check, the distro import from the root file system archive, the
// package install inside the distro and the start, reported as progress
// records. The producer is lazy: each step runs when its reader asks for the
// next item, and it ends after "completed" or its one error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "core/wsl/runtime.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::wsl {

// The install script run with "sh" "-c" inside the distro: installs docker,
// the compose plug-in and socat unless all three are there (three attempts),
// then prints "INSTALL_SUCCESS", or "INSTALL_FAILED" and exits 1. Standard
// error is joined to standard output.
extern const std::string kEngineInstallScript;

// "compose" first, then "socat", then "daemon" or "config" (ASCII case
// folded), else installingDocker.
ipc::WslSetupPhase classify_install_output_line(std::string_view line);

// One "installingPackages" record per line of the install output.
std::vector<ipc::WslSetupProgress> install_output_records(std::string_view output);

// Throws CoreApiError Other "unsupported_platform: WSL is not installed" or
// "unsupported_platform: Virtual Machine Platform is not available", and the
// status detection's failures.
boost::asio::awaitable<void> check_wsl_platform(const WslRuntime& runtime);

// "--import" of the distro into `data_dir`/distro from the archive, within
// `limit`. Throws Io when the folder cannot be made, Other "wsl --import
// failed: {stderr} {stdout}" when WSL refuses, and the runner's failures.
boost::asio::awaitable<void> import_backend_distro(const WslRuntime& runtime, const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& archive);

// The platform check, then the import when WSL does not list the distro
// (NotFound "root filesystem not found at {path}" without an archive).
boost::asio::awaitable<void> ensure_backend_distro(const WslRuntime& runtime);

// The install script's output. Throws Other "Docker Engine setup failed"
// when it exits non-zero, and the runner's failures (its time-out included).
boost::asio::awaitable<std::string> install_engine_packages(const WslRuntime& runtime);

using WslSetupItem = streaming::StreamResult<ipc::WslSetupProgress, error::CoreApiError>;

// The producer the streaming runner reads (and a desktop route may read).
class WslSetupProducer {
 public:
  explicit WslSetupProducer(WslRuntime runtime) : runtime_(std::move(runtime)) {}
  // None once the stream is finished.
  boost::asio::awaitable<std::optional<WslSetupItem>> next();

 private:
  enum class Stage { NotStarted, Detecting, DistroPresent, Lines, Starting, Finished };

  boost::asio::awaitable<std::optional<WslSetupItem>> step();

  WslRuntime runtime_;
  Stage stage_ = Stage::NotStarted;
  std::vector<ipc::WslSetupProgress> lines_;
  std::size_t next_line_ = 0;
};

// Nothing runs until the first next().
WslSetupProducer run_wsl_setup(WslRuntime runtime);

}  // namespace tidewharf::core::wsl
