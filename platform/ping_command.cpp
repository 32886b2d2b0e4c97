/*
 * Supplies ping's options: -c for the count, -W for the wait.
 */
#include "platform/ping_command.hpp"

namespace tidewharf::platform {

std::vector<std::string> ping_once_args() { return {"-c", "1", "-W", "3"}; }

}  // namespace tidewharf::platform
