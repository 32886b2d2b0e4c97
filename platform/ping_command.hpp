#pragma once

#include <string>
#include <vector>

namespace tidewharf::platform {

// The ping program and the arguments that send one echo request and wait at
// most three seconds for its reply; the address goes after them.
inline constexpr const char* kPingProgram = "ping";
std::vector<std::string> ping_once_args();

}  // namespace tidewharf::platform
