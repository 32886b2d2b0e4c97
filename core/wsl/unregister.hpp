#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

// Stops the engine, removes the distro from WSL and deletes the state file.
// Throws CoreApiError Other "wsl --unregister failed: {stderr} {stdout}"
// when WSL refuses; the engine stays stopped then.
boost::asio::awaitable<void> unregister_wsl_engine(const WslRuntime& runtime);

}  // namespace tidewharf::core::wsl
