#pragma once

#include <string>

namespace tidewharf::platform {

// The engine socket a local engine listens on when nothing else is chosen.
std::string default_engine_socket();

}  // namespace tidewharf::platform
