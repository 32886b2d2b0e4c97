#pragma once

// Where an already running managed engine answers, without starting one:
// the relay port the runtime knows, else the state file's port when it says
// "running", provided the distro is listed as running.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

struct WslEndpointLookup {
  enum class Kind { Port, Stopped, Failed };
  Kind kind = Kind::Failed;
  std::uint16_t port = 0;   // Port
  std::string failure;      // Failed: why there is no usable port
};

// Never throws for the engine's own failures: they are `Failed` texts.
boost::asio::awaitable<WslEndpointLookup> lookup_wsl2_endpoint(const WslRuntime& runtime);

}  // namespace tidewharf::core::wsl
