#pragma once

// What the managed engine looks like right now, probe by probe; changes
// nothing. Each probe runs only when the one before it makes sense.

#include <boost/asio/awaitable.hpp>

#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

// ("wsl", "-l", "-q") within 3 s names the distro. Throws the runner's errors.
boost::asio::awaitable<bool> wsl_distro_installed(const WslRuntime& runtime);
// ("wsl", "-l", "-v") within 3 s has a line naming the distro and "running".
// Throws the runner's errors.
boost::asio::awaitable<bool> wsl_distro_running(const WslRuntime& runtime);

// The whole status record. Throws the errors of the listings and the
// in-distro probes; no partial record is returned then.
boost::asio::awaitable<ipc::WslEngineStatus> detect_wsl_engine_status(const WslRuntime& runtime);

}  // namespace tidewharf::core::wsl
